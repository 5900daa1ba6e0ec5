# Exact geometry for the platform layer: CGAL's kernels (header-only, on
# GMP / MPFR), used only inside host/Exact.cpp.
find_package(CGAL REQUIRED)
target_link_libraries(zelhost PRIVATE CGAL::CGAL)

# The tests, and the benchmark of the folded-facet repair, compare the
# intersector with its plain form on the exact kernel (tests/support); the
# benchmark reads the sample meshes with the example program's reader. Those
# targets are made after this file is read, so they are linked at the end of
# the configuration.
function(vm_link_reference_intersector)
  if(TARGET vm_test_support)
    target_link_libraries(vm_test_support PRIVATE CGAL::CGAL)
  endif()
  if(TARGET bench_flipped_facet_repair)
    target_sources(bench_flipped_facet_repair PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ReferenceIntersector.cpp
                   ${PROJECT_SOURCE_DIR}/tests/support/ReferenceFacetRepair.cpp
                   ${PROJECT_SOURCE_DIR}/examples/HostMeshes.cpp)
    target_include_directories(bench_flipped_facet_repair PRIVATE ${PROJECT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/examples)
    target_link_libraries(bench_flipped_facet_repair PRIVATE CGAL::CGAL)
  endif()
endfunction()
cmake_language(DEFER CALL vm_link_reference_intersector)
