// The watch's tests: the whole program enters its private network before
// gtest starts a thing (a user namespace takes only a program of one thread).

#include <gtest/gtest.h>

#include "tests/watch/private_network.h"

int main(int argc, char** argv)
{
    SetPrivateNetwork(EnterPrivateNetwork());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
