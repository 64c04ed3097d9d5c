// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/OstrelError.h>

#include <Base/HttpClient.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

using namespace ostrel;

namespace {

const std::vector<SchemaViolation> twoViolations{{"$.name", "is required"}, {"$", "expected object, got array"}};

} // namespace

TEST(OstrelError, DescriptionsAreTheFixedSentences)
{
    struct Case {
        OstrelError error;
        const char* description;
    };
    const Case cases[] = {
        {OstrelError::unknownTool("files.zap"), "No tool is called files.zap."},
        {OstrelError::invalidArguments("files.move", twoViolations),
         "Arguments for files.move don't fit: $.name: is required; $: expected object, got array."},
        {OstrelError::invalidArguments("files.move", {}), "Arguments for files.move don't fit: ."},
        {OstrelError::invalidOutput("mac.health", {{"$.cpu", "less than 0"}}),
         "mac.health returned something unexpected: $.cpu: less than 0."},
        {OstrelError::denied("sensitive tools need a person"), "Not allowed: sensitive tools need a person"},
        {OstrelError::declined("no answer"), "Declined: no answer"},
        {OstrelError::outOfScope("/etc"), "Outside what was granted: /etc"},
        {OstrelError::forbidden("~/.ssh"), "Never allowed: ~/.ssh"},
        {OstrelError::timeout("files.list"), "Timed out: files.list"},
        {OstrelError::cancelled(), "Cancelled."},
        {OstrelError::notUndoable("Emptying the trash"), "Emptying the trash can't be undone."},
        {OstrelError::limitExceeded("64 calls"), "Limit reached: 64 calls"},
        {OstrelError::invalidPlan({}), "The plan can't run: "},
        {OstrelError::invalidPlan({"step 2 has no tool", "a cycle"}), "The plan can't run: step 2 has no tool; a cycle"},
        {OstrelError::invalidValue("x"), "Invalid value: x"},
        {OstrelError::backend("HTTP 500", true), "Model error: HTTP 500"},
        {OstrelError::unavailable("offline"), "Unavailable: offline"},
        {OstrelError::storage("disk full"), "Storage error: disk full"},
        {OstrelError::failed("", true), ""},
        {OstrelError::failed("Whole text.", false), "Whole text."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.description);
}

TEST(OstrelError, RetryAndSecurityFlags)
{
    EXPECT_TRUE(OstrelError::timeout("").isRetryable());
    EXPECT_TRUE(OstrelError::backend("", true).isRetryable());
    EXPECT_FALSE(OstrelError::backend("", false).isRetryable());
    EXPECT_TRUE(OstrelError::failed("", true).isRetryable());
    EXPECT_FALSE(OstrelError::failed("", false).isRetryable());
    EXPECT_FALSE(OstrelError::unavailable("").isRetryable());
    EXPECT_FALSE(OstrelError::cancelled().isRetryable());
    EXPECT_FALSE(OstrelError::cancelled().isSecurity());

    for (const auto& e : {OstrelError::denied(""), OstrelError::declined(""), OstrelError::outOfScope(""),
                          OstrelError::forbidden("")})
        EXPECT_TRUE(e.isSecurity()) << e.description();
    for (const auto& e : {OstrelError::timeout(""), OstrelError::invalidValue(""), OstrelError::storage("")})
        EXPECT_FALSE(e.isSecurity()) << e.description();
}

TEST(OstrelError, EqualityCoversCaseAndEveryPayload)
{
    EXPECT_EQ(OstrelError::backend("m", true), OstrelError::backend("m", true));
    EXPECT_NE(OstrelError::backend("m", true), OstrelError::backend("m", false));
    EXPECT_NE(OstrelError::denied("x"), OstrelError::declined("x"));
    const std::vector<SchemaViolation> reversed{twoViolations[1], twoViolations[0]};
    EXPECT_NE(OstrelError::invalidArguments("t", twoViolations), OstrelError::invalidArguments("t", reversed));
    EXPECT_NE(OstrelError::invalidArguments("t", twoViolations), OstrelError::invalidOutput("t", twoViolations));

    std::unordered_set<OstrelError> set{OstrelError::invalidArguments("t", twoViolations),
                                        OstrelError::invalidArguments("t", twoViolations), OstrelError::cancelled()};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(OstrelError::invalidPlan({"a", "b"}).hash(), OstrelError::invalidPlan({"a", "b"}).hash());
}

TEST(OstrelError, MappingOfExceptions)
{
    const OstrelError original = OstrelError::invalidOutput("t", twoViolations);
    EXPECT_EQ(OstrelError::from(std::make_exception_ptr(OstrelException(original))), original);
    EXPECT_EQ(OstrelError::from(std::make_exception_ptr(OperationCancelled())), OstrelError::cancelled());
    EXPECT_EQ(OstrelError::from(std::make_exception_ptr(std::runtime_error("disk on fire"))),
              OstrelError::failed("disk on fire", false));
    EXPECT_EQ(OstrelError::from(std::make_exception_ptr(42)).code(), OstrelError::Code::failed);
    EXPECT_EQ(OstrelException(original).what(), original.description());
}

TEST(OstrelError, MappingOfTransportFailures)
{
    using Kind = base::HttpErrorKind;
    struct Case {
        Kind kind;
        OstrelError expected;
    };
    const Case cases[] = {
        {Kind::cancelled, OstrelError::cancelled()},
        {Kind::timedOut, OstrelError::timeout("why")},
        {Kind::cannotFindHost, OstrelError::unavailable("why")},
        {Kind::cannotConnect, OstrelError::unavailable("why")},
        {Kind::connectionLost, OstrelError::unavailable("why")},
        {Kind::tls, OstrelError::backend("why", true)},
        {Kind::badResponse, OstrelError::backend("why", true)},
        {Kind::tooLarge, OstrelError::backend("why", true)},
        {Kind::invalidUrl, OstrelError::backend("why", true)},
        {Kind::other, OstrelError::backend("why", true)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OstrelError::from(base::HttpError{c.kind, "why"}), c.expected) << static_cast<int>(c.kind);
}
