#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vardo::test
{
//==============================================================================
/** A namespace lab for discovery: this process's (already isolated)
    namespace gets "vlab0" with 192.0.2.1/24, a new namespace gets the peer
    "vlab1" with the unit addresses given. Both ends belong to namespaces the
    test made itself, so nothing can leave them. Needs root inside the test's
    namespace (the test runner provides it). Owned by one test. */
class NetLab
{
public:
    static constexpr const char* hostAddress = "192.0.2.1";

    NetLab() = default;
    ~NetLab();

    /** Builds the lab with units at these addresses (e.g. "192.0.2.2"). */
    bool create (const std::vector<std::string>& unitAddresses);

    /** Adds another computer on the units' network: a namespace of its own
        with `address`, joined to the units' namespace (whose addresses move
        to a bridge there). Returns its index for enterComputerNamespace. */
    int addComputer (const std::string& address);

    /** Command prefix that runs a program inside the units' namespace. */
    std::vector<std::string> enterUnitNamespace() const;

    /** Command prefix that runs a program inside an added computer's namespace. */
    std::vector<std::string> enterComputerNamespace (int index) const;

    const std::string& error() const { return lastError; }

private:
    bool run (const std::string& command);

    static pid_t holdNamespace();
    pid_t holder = -1;
    std::vector<pid_t> computers;
    std::vector<std::string> unitAddressesHeld;
    bool bridged = false;
    std::string lastError;
};
} // namespace vardo::test
