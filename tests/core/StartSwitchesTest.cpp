#include "core/StartSwitches.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(StartSwitches, PrefixAndCaseRules) {
    struct Case {
        QStringList args;
        const char* name;
        bool found;
    } cases[] = {
        {{"prog", "-DEBUG"}, "DEBUG", true},
        {{"prog", "/debug"}, "DEBUG", true},
        {{"prog", "\\Debug"}, "DEBUG", true},
        {{"prog", "-cvnum"}, "CVNUM", true},
        {{"prog", "--DEBUG"}, "DEBUG", false},
        {{"prog", "DEBUG"}, "DEBUG", false},
        {{"prog", "-DEBUGX"}, "DEBUG", false},
        {{"-DEBUG"}, "DEBUG", false},  // the program's own name is not a switch
        {{"prog", "", "-x", "/CVNUM"}, "CVNUM", true},
        {{"prog"}, "CVNUM", false},
    };
    // Both --DEBUG and -DEBUGX fail, so what follows one prefix character must equal the name
    // exactly.
    for (const Case& c : cases)
        EXPECT_EQ(FindSwitch(c.args, c.name), c.found) << c.args.join(' ').toStdString();
}

}  // namespace
}  // namespace corvane
