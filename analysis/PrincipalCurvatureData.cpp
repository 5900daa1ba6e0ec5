#include "analysis/PrincipalCurvatureData.h"

#include <ostream>

std::ostream& operator<<(std::ostream& os, const PrincipalCurvatureData& iData)
{
    os << iData.direction1 << " " << iData.direction2 << " " << iData.k1 << " " << iData.k2 << " ";
    return os;
}
