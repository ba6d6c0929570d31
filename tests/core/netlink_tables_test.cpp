// The tables the watch asks the kernel for: one dump at a time, asked again
// after the running one has ended, and the tables in force whole until the
// new ones are.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/netlink_tables.h"

namespace {

// Steps prints only the last byte of a gateway, so the two gateways must differ there: they show
// as 1 and 2.
constexpr std::uint32_t kFirst = 0x0A000001;     // 10.0.0.1
constexpr std::uint32_t kSecond = 0x0A000002;    // 10.0.0.2
constexpr std::uint32_t kGateway = 0xC0A80101;   // 192.168.1.1
constexpr std::uint32_t kOtherGate = 0xC0A80102; // 192.168.1.2

// Interface and prefix are the same for each address made here, so two calls with one number
// describe the same entry. The cases about news the tables hold already rely on that.
NetlinkItem Address(std::uint32_t address, bool added = true)
{
    return {.kind = added ? NetlinkItem::Kind::AddressAdded : NetlinkItem::Kind::AddressRemoved,
            .interfaceIndex = 2,
            .address = address,
            .prefixLength = 24};
}
// The gateway goes into the address field, as in the items read from the kernel. Interface 2 is
// fixed and the metric is left at its default, so a removal matches the route added with the same
// gateway.
NetlinkItem Route(std::uint32_t gateway, bool added = true)
{
    return {.kind = added ? NetlinkItem::Kind::DefaultRouteAdded : NetlinkItem::Kind::DefaultRouteRemoved,
            .interfaceIndex = 2,
            .address = gateway};
}
NetlinkItem Done() { return {.kind = NetlinkItem::Kind::DumpDone}; }
// Stands for a dump that changed while it was made. It does not end the dump: the end still has to
// come as an item of its own.
NetlinkItem Interrupted() { return {.kind = NetlinkItem::Kind::DumpInterrupted}; }
NetlinkItem Refused(int error) { return {.kind = NetlinkItem::Kind::Error, .error = error}; }

// One thing that happens to the tables.
struct Step {
    // Ask calls AskAgain, SendFails calls RequestFailed, and Answer and News both call Take,
    // differing only in the flag that marks items as the answer to a request.
    enum class What { Ask, Answer, News, SendFails } what;
    // Only Answer and News use the items; the default lets the other two steps leave them out.
    std::vector<NetlinkItem> items = {};
};
Step Ask() { return {Step::What::Ask}; }
Step Answer(std::vector<NetlinkItem> items) { return {Step::What::Answer, std::move(items)}; }
Step News(std::vector<NetlinkItem> items) { return {Step::What::News, std::move(items)}; }
Step SendFails() { return {Step::What::SendFails}; }

// What each step made the tables do: "A" or "R" the request to send (the
// addresses, the routes), "c" a change of the network, "-" nothing; then
// the gateway in force as its last byte, or "none".
std::string Steps(NetlinkTables& tables, const std::vector<Step>& steps)
{
    std::string out;
    // Nothing to send becomes an empty string, so the result can be joined with the mark for a
    // change and still be tested for emptiness.
    const auto request = [](NetlinkTables::Request asked) {
        switch (asked) {
        case NetlinkTables::Request::Addresses: return std::string("A");
        case NetlinkTables::Request::Routes: return std::string("R");
        case NetlinkTables::Request::None: break;
        }
        return std::string();
    };
    for (const Step& step : steps) {
        std::string did;
        switch (step.what) {
        case Step::What::Ask: did = request(tables.AskAgain()); break;
        case Step::What::SendFails: tables.RequestFailed(); break;
        case Step::What::Answer:
        case Step::What::News: {
            // The same items mean different things by this flag: an answer fills the tables being
            // gathered, while news also counts against those in force.
            const NetlinkTables::Outcome outcome = tables.Take(step.items, step.what == Step::What::Answer);
            did = request(outcome.request) + (outcome.changed ? "c" : "");
            break;
        }
        }
        // Read after every step, even one that did nothing, so the string also shows how long an
        // old gateway stays in force. "R/1" says that the routes are to be asked for while the
        // gateway ending in 1 still holds.
        const std::optional<std::uint32_t> gateway = tables.Gateway();
        out += (did.empty() ? "-" : did) + "/" + (gateway ? std::to_string(*gateway & 0xFF) : "none") + " ";
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// The tables in force after a whole dump: kFirst and kSecond, the route via kGateway.
const std::vector<Step> kDumped
    = {Ask(), Answer({Address(kFirst), Address(kSecond), Done()}), Answer({Route(kGateway), Done()})};

// A dump is two requests in turn, first the addresses and then the routes, and the end of the
// first answer yields the second request. Until the second has ended, the gateway from before must
// still be given out.
TEST(NetlinkTables, OneDumpAtATimeAndTheTablesInForceStayWholeMeanwhile)
{
    struct Case {
        const char* name;
        std::vector<Step> steps; // after kDumped
        std::string did;
    };
    // New tables that take over report no change, even with another gateway: that step reads
    // "-/2", not "c/2". Asks made during a dump are held back and merged into one. In the case
    // with three asks, the second and third give "-", and the end of the first dump yields a
    // single new "A". That last dump is empty, so it ends with no gateway. A refused or unsent
    // request ends its dump without touching the tables in force, and the next ask can go out at
    // once.
    const Case cases[] = {
        {"news after the dump count", {News({Address(0x0A000003)}), News({Route(kGateway, false)})}, "c/1 c/none"},
        {"news the tables hold already are no change", {News({Address(kFirst)}), News({Route(kGateway)})}, "-/1 -/1"},
        {"asked again: the router stays known until the new tables are whole",
         {Ask(), Answer({Address(kFirst), Done()}), Answer({Route(kOtherGate), Done()})},
         "A/1 R/1 -/2"},
        {"news during a dump count against the tables in force",
         {Ask(), Answer({Address(kFirst)}), News({Address(kSecond)}), News({Address(0x0A000003)}), Answer({Done()}),
          Answer({Route(kGateway), Done()})},
         "A/1 -/1 -/1 c/1 R/1 -/1"},
        {"news during a dump make it into the new tables",
         {Ask(), Answer({Address(kFirst), Done()}), News({Route(kGateway, false), Route(kOtherGate)}),
          Answer({Done()})},
         "A/1 R/1 c/2 -/2"},
        {"asked while a dump runs: asked again once it has ended",
         {Ask(), Ask(), Answer({Address(kFirst), Done()}), Ask(), Answer({Route(kGateway), Done()}), Answer({Done()}),
          Answer({Done()})},
         "A/1 -/1 R/1 -/1 A/1 R/1 -/none"},
        {"an interrupted dump: asked again once it has ended",
         {Ask(), Answer({Interrupted(), Address(kFirst)}), Answer({Done()}), Answer({Route(kGateway), Done()}),
          Answer({Address(kFirst), Done()}), Answer({Route(kGateway), Done()})},
         "A/1 -/1 R/1 A/1 R/1 -/1"},
        {"EBUSY ends the request, and the tables in force stay",
         {Ask(), Answer({Refused(EBUSY)}), Answer({Done()}), Ask()},
         "A/1 -/1 -/1 A/1"},
        {"EBUSY with an ask waiting: that one goes now",
         {Ask(), Ask(), Answer({Refused(EBUSY)}), Answer({Refused(EBUSY)}), Ask()},
         "A/1 -/1 A/1 -/1 A/1"},
        {"a request that cannot be sent is over",
         {Ask(), SendFails(), Ask(), Answer({Address(kFirst), Done()}), SendFails(), Ask()},
         "A/1 -/1 A/1 R/1 -/1 A/1"},
        {"an end of dump nobody asked for changes nothing", {Answer({Done()}), Answer({Interrupted()})}, "-/1 -/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetlinkTables tables;
        // Each case gets fresh tables and the same first dump. No gateway shows until the routes
        // are whole, and a failure here stops the test, since the expected strings count on this
        // start.
        ASSERT_EQ(Steps(tables, kDumped), "A/none R/none -/1");
        EXPECT_EQ(Steps(tables, c.steps), c.did);
    }
}

TEST(NetlinkTables, NewsBeforeTheFirstDumpEndsCountAndClearForgetsAll)
{
    NetlinkTables tables;
    // The address is news when it first arrives, so that step gives a change though no table is in
    // force yet. The answer that then brings the same address only moves on to the routes.
    EXPECT_EQ(Steps(tables, {Ask(), News({Address(kFirst)}), Answer({Address(kFirst), Done()})}),
              "A/none c/none R/none");
    tables.Clear();
    // The request for the routes was still open before Clear, so this shows that Clear also ends a
    // running dump.
    EXPECT_FALSE(tables.Dumping());
    // The late answer to the forgotten request must not bring a gateway back. The ask after it
    // sends the address request at once instead of waiting for an end that belongs to the old
    // dump.
    EXPECT_EQ(Steps(tables, {Answer({Route(kGateway), Done()}), Ask()}), "-/none A/none");
}

} // namespace
