// Counted button locks over the canvas button.
#include <gtest/gtest.h>

#include "app/ui/button_locks.h"
#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

class ButtonLocksTest : public UiTest {
protected:
    std::shared_ptr<ColorButton> make() {
        auto b = ColorButton::create(*tk, ".", {.text = "Import", .bg = "#5A8A5A"});
        show(b->path());
        return b;
    }
    std::string padlock() { return tk->call({"image", "create", "photo", "-width", 20, "-height", 20}); }
};

TEST_F(ButtonLocksTest, TwoLockersNeedTwoUnlocks) {
    auto b = make();
    ButtonLocks locks;
    const std::string pad = padlock();
    locks.lock(*b, pad);
    locks.lock(*b, pad);
    EXPECT_TRUE(b->disabled());
    EXPECT_EQ(b->cget("bg"), LOCKED_BG);
    EXPECT_EQ(b->cget("image"), pad);
    EXPECT_EQ(b->cget("cursor"), "");
    locks.unlock(*b);
    EXPECT_TRUE(b->disabled()) << "one of two lockers still holds it";
    EXPECT_EQ(b->cget("bg"), LOCKED_BG);
    locks.unlock(*b);
    EXPECT_FALSE(b->disabled());
    EXPECT_EQ(b->cget("bg"), "#5A8A5A");
    EXPECT_EQ(b->cget("image"), "");
    EXPECT_EQ(b->cget("cursor"), "hand2");
    EXPECT_FALSE(locks.locked(*b));
}

TEST_F(ButtonLocksTest, UnlockKeepsTheCurrentTextAndTheNextLockRemembersAnew) {
    auto b = make();
    ButtonLocks locks;
    locks.lock(*b, "");  // no padlock: the text shows on grey
    EXPECT_EQ(b->cget("text"), "Import");
    b->configure({{"text", "Watch (3)"}});  // a count changed while locked
    locks.unlock(*b);
    EXPECT_EQ(b->cget("text"), "Watch (3)");
    b->configure({{"bg", "#C06040"}});
    locks.lock(*b, "");
    locks.unlock(*b);
    EXPECT_EQ(b->cget("bg"), "#C06040");
    // Unlocking a button that is not locked only enables it.
    b->configure({{"state", "disabled"}});
    locks.unlock(*b);
    EXPECT_FALSE(b->disabled());
    EXPECT_EQ(b->cget("bg"), "#C06040");
}

}  // namespace
}  // namespace omb::ui
