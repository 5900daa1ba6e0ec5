// Shared main of the test programs: registers OpenVDB's types once.
#include <gtest/gtest.h>

#include <openvdb/openvdb.h>

int main(int argc, char** argv)
{
    openvdb::initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
