/*
 * Runs to_gtk_accelerator over two tables, one test case per row. Accepted rows compare the whole
 * GTK text, which fixes key spelling, letter case and modifier order; refused rows compare the
 * whole error text. A row's name becomes part of the test's name, so it must be unique in its
 * table and made of letters and digits.
 */
#include "webview/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace tovina::webview {
namespace {

struct Mapped {
  const char* name;
  const char* accelerator;
  const char* gtk;
};
// GoogleTest names a row by its name where it prints GetParam().
void PrintTo(const Mapped& c, std::ostream* os) {
  *os << c.name;
}

class AcceleratorMaps : public testing::TestWithParam<Mapped> {};

TEST_P(AcceleratorMaps, ToGtkSyntax) {
  auto r = to_gtk_accelerator(GetParam().accelerator);
  // Ends the case on a refusal, before the result is dereferenced.
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, GetParam().gtk);
}

// In "CmdOrCtrl++" the first plus separates and the second is the key; "CmdOrCtrl+" in the refused
// table stops at the separator and so has no key.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorMaps,
    testing::Values(
        Mapped{"CmdOrCtrlIsControlOffMacos", "CmdOrCtrl+P", "<Control>p"},
        Mapped{"QuitAccelerator", "CmdOrCtrl+Q", "<Control>q"},
        Mapped{"ReloadAccelerator", "CmdOrCtrl+R", "<Control>r"},
        Mapped{"LongFormCommandOrControl", "CommandOrControl+S", "<Control>s"},
        Mapped{"ModifiersAreCaseInsensitive", "cmdorctrl+shift+z", "<Control><Shift>z"},
        Mapped{"ModifierOrderIsNormalised", "Shift+Alt+Ctrl+K", "<Control><Shift><Alt>k"},
        Mapped{"CmdIsSuper", "Cmd+L", "<Super>l"}, Mapped{"OptionIsAlt", "Option+X", "<Alt>x"},
        Mapped{"DigitKey", "Ctrl+0", "<Control>0"}, Mapped{"KeyWithoutModifier", "F5", "F5"},
        Mapped{"LowestFunctionKey", "F1", "F1"},
        Mapped{"HighestFunctionKey", "Ctrl+F24", "<Control>F24"},
        Mapped{"NamedKeyPageDown", "Ctrl+PageDown", "<Control>Page_Down"},
        Mapped{"NamedKeyEnter", "Alt+Enter", "<Alt>Return"},
        Mapped{"PlusNamed", "CmdOrCtrl+Plus", "<Control>plus"},
        Mapped{"PlusAsCharacter", "CmdOrCtrl++", "<Control>plus"},
        Mapped{"Punctuation", "Ctrl+,", "<Control>comma"},
        Mapped{"MinusCharacter", "Ctrl+-", "<Control>minus"}),
    [](const testing::TestParamInfo<Mapped>& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  const char* accelerator;
  const char* reason;
};
void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

class AcceleratorRefuses : public testing::TestWithParam<Refused> {};

TEST_P(AcceleratorRefuses, WithReason) {
  auto r = to_gtk_accelerator(GetParam().accelerator);
  ASSERT_FALSE(r.has_value()) << *r;
  // The row holds only the text after the colon; the prefix must quote the accelerator exactly as
  // given.
  EXPECT_EQ(r.error(), std::string("invalid accelerator `") + GetParam().accelerator +
                           "`: " + GetParam().reason);
}

// The error names the offending part as typed: in "Ctrl+Control+P" both words mean <Control>, and
// the second is reported. F0 and F25 lie just outside F1..F24. "Shift" alone stands in the key's
// place, so it is an unknown key, not a missing one. The last row's two bytes are one UTF-8
// character and must come back whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorRefuses,
    testing::Values(Refused{"Empty", "", "no key"},
                    Refused{"ModifierWithoutKey", "CmdOrCtrl+", "no key"},
                    Refused{"UnknownModifier", "Hyper+P", "unknown modifier `Hyper`"},
                    Refused{"ModifierTwice", "Ctrl+Control+P", "modifier `Control` given twice"},
                    Refused{"UnknownNamedKey", "Ctrl+Banana", "unknown key `Banana`"},
                    Refused{"FunctionKeyPastTheLast", "F25", "unknown key `F25`"},
                    Refused{"FunctionKeyZero", "F0", "unknown key `F0`"},
                    Refused{"ModifierAloneIsNoKey", "Shift", "unknown key `Shift`"},
                    Refused{"NonAsciiKey", "Ctrl+\xc3\xa9", "unknown key `\xc3\xa9`"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::webview
