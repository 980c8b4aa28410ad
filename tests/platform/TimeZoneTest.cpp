#include "Pellmar/platform/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Puts TZ back as it was, so that the other tests of the process see the zone they started with.
class SavedTimeZone {
public:
    SavedTimeZone()
    {
        if (const char* value = std::getenv("TZ"))
            saved_ = value;
    }
    ~SavedTimeZone()
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

TEST(TimeZoneTest, SystemZoneIsNamedOnlyWhenTheUserNamedNone)
{
    const SavedTimeZone saved;
    struct Case {
        const char* before;   // null: unset
        const char* after;
    };
    for (const Case& c : {Case{nullptr, ":/etc/localtime"}, Case{"Europe/Paris", "Europe/Paris"}, Case{"", ""}}) {
        SCOPED_TRACE(c.before ? c.before : "(unset)");
        if (c.before)
            ::setenv("TZ", c.before, 1);
        else
            ::unsetenv("TZ");
        readSystemTimeZoneOnce();
        ASSERT_NE(std::getenv("TZ"), nullptr);
        EXPECT_STREQ(std::getenv("TZ"), c.after);
    }
}
