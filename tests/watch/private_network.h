#pragma once
// The watch's tests run in a network of their own: the test program enters a
// new network namespace (inside a new user namespace, so that no privilege is
// needed) before anything else starts, brings its loopback up, and adds and
// removes addresses and routes there as a machine's network would change.
// The simulated sites, the programs under test and the router's
// announcements all live in that network; nothing reaches the machine's own.

#include <string>
#include <vector>

// Enters the private network; empty when it did, otherwise why not. Only a
// program with one thread can enter a new user namespace.
std::string EnterPrivateNetwork();

// Set by the test program's start: whether the tests run in the private
// network, and why not when they do not.
bool InPrivateNetwork();
const std::string& WhyNoPrivateNetwork();
void SetPrivateNetwork(std::string whyNot);

// iproute2's ip with these arguments; true when it succeeded, otherwise
// what it said in error.
bool Ip(const std::vector<std::string>& args, std::string* error = nullptr);

#define SKIP_WITHOUT_PRIVATE_NETWORK()                                                                                 \
    do {                                                                                                               \
        if (!InPrivateNetwork())                                                                                       \
            GTEST_SKIP() << "no private network namespace here: " << WhyNoPrivateNetwork();                            \
    } while (0)
