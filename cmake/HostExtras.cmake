# Exact geometry for the platform layer: CGAL's exact kernel (header-only, on
# GMP / MPFR), used only inside host/Exact.cpp.
find_package(CGAL REQUIRED)
target_link_libraries(zelhost PRIVATE CGAL::CGAL)
