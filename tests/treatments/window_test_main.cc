// Window tests run headless with their real widgets: the offscreen platform
// unless the caller chose another one (this main also runs when the test
// list is read at build time, where CTest's environment does not apply).
#include "ui/application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    korbal::ui::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
