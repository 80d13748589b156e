#include "app/ui/dialogs.h"
#include "app/ui/logos.h"

#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

TEST_F(UiTest, LogosDecodeAndBecomeTheDefaultIcon) {
    LogoImages logos = make_logo_images(*tk);
    ASSERT_FALSE(logos.logo_48.empty());
    EXPECT_EQ(tk->call({"image", "width", logos.logo_48}), "48");
    EXPECT_EQ(tk->call({"image", "height", logos.logo_48}), "48");
    EXPECT_EQ(tk->call({"image", "width", logos.logo_100}), "272");
    EXPECT_EQ(tk->call({"image", "height", logos.logo_100}), "40");
}

TEST_F(UiTest, DialogOverWithdrawnRootIsNotTransientAndAppears) {
    tk->call({"wm", "withdraw", "."});
    tk->update();
    std::string dlg = tk->widget("toplevel", ".");
    EXPECT_FALSE(make_transient(*tk, dlg));
    tk->call({"pack", tk->widget("label", dlg, {"-text", "Setup"})});
    tk->update();
    EXPECT_TRUE(tk->run_until([&] { return tk->call({"winfo", "ismapped", dlg}) == "1"; }, 2000));
    EXPECT_EQ(tk->call({"wm", "transient", dlg}), "");

    tk->call({"wm", "deiconify", "."});
    tk->update();
    std::string dlg2 = tk->widget("toplevel", ".");
    EXPECT_TRUE(make_transient(*tk, dlg2));
    EXPECT_EQ(tk->call({"wm", "transient", dlg2}), ".");
}

}  // namespace
}  // namespace omb::ui
