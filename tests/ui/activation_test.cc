#include "ui/activation.h"

#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbal::ui {
namespace {

// The reports of the platform in the orders seen on an X server with a
// window manager and on the offscreen platform, and the reason given to the
// last activation of each sequence.
TEST(ActivationTrackerTest, ReasonsFollowWhatThePlatformReports)
{
    struct Case {
        const char* what;
        // "a:W" window W activated, "m:W" W minimised, "p" the program
        // deactivated, "x:W" window W gone.
        std::vector<std::string> reports;
        ActivationReason last;
    };
    using R = ActivationReason;
    const Case cases[] = {
        {"start", {"a:main"}, R::FirstActivation},
        {"another window of the program, then back", {"a:main", "a:other", "a:main"}, R::FromOwnWindow},
        {"a box closed over the window", {"a:main", "a:box", "x:box", "a:main"}, R::FromOwnWindow},
        {"another program, then back", {"a:main", "p", "a:main"}, R::FromOutside},
        {"another program from a window of the program", {"a:main", "a:other", "p", "a:main"}, R::FromOutside},
        {"minimised and restored", {"a:main", "m:main", "p", "a:main"}, R::Restored},
        {"minimised while another window takes over, restored", {"a:main", "m:main", "a:other", "a:main"},
         R::Restored},
        {"restored, then a box closed", {"a:main", "m:main", "p", "a:main", "a:box", "x:box", "a:main"},
         R::FromOwnWindow},
        {"the activation regained with nothing between", {"a:main", "a:main"}, R::Regained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActivationTracker tracker;
        QObject main, other;
        auto* box = new QObject;
        auto window = [&](const std::string& name) -> QObject* {
            return name == "main" ? &main : name == "other" ? &other : box;
        };
        R reason = R::Regained;
        for (const std::string& report : c.reports) {
            const std::string name = report.size() > 2 ? report.substr(2) : std::string();
            switch (report[0]) {
            case 'a': reason = tracker.windowActivated(window(name)); break;
            case 'm': tracker.windowMinimised(window(name)); break;
            case 'p': tracker.programDeactivated(); break;
            case 'x': delete box; box = nullptr; break;
            }
        }
        delete box;
        EXPECT_EQ(int(reason), int(c.last));
    }
    EXPECT_TRUE(comesBackFromProgram(R::FirstActivation));
    EXPECT_TRUE(comesBackFromProgram(R::FromOwnWindow));
    for (R r : {R::FromOutside, R::Restored, R::Regained})
        EXPECT_FALSE(comesBackFromProgram(r));
}

} // namespace
} // namespace korbal::ui
