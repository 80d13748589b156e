#include "app/ui/widgets.h"

#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

class WidgetsTest : public UiTest {
protected:
    std::shared_ptr<Choices> choices(int n) {
        auto c = std::make_shared<Choices>();
        for (int i = 0; i < n; ++i) c->push_back({"v" + std::to_string(i), "Item " + std::to_string(i)});
        return c;
    }
    // The inner frame of an open overlay (border frame -> inner frame).
    std::string inner(const std::string& overlay) { return tk->call({"lindex", tk->call({"winfo", "children", overlay}), 0}); }
    int count(const std::string& list) { return std::stoi(tk->call({"llength", list})); }
    std::string first_label(const std::string& w) { return tk->call({"lindex", tk->call({"winfo", "children", w}), 0}); }
    // A dropdown placed at (x, y) in the main window.
    std::shared_ptr<Dropdown> dropdown_at(int x, int y, std::shared_ptr<Choices> c, DropdownOptions o = {}) {
        tk->set_var("dd_var", "Item 0");
        auto dd = make_dropdown(*tk, ".", "dd_var", std::move(c), std::move(o));
        tk->call({"place", dd->path(), "-x", x, "-y", y});
        tk->update();
        return dd;
    }
    void open(const std::shared_ptr<Dropdown>& dd) {
        click(first_label(dd->path()));
        run_timers_due_within(20);  // the list's arming and fitting timers
    }
};

TEST_F(WidgetsTest, CardStructureAndIconFallback) {
    struct Case {
        std::string icon_name, fallback;
        bool separator;
        bool expect_icon;
    } cases[] = {
        {"", "\xF0\x9F\x8E\x99", true, false},                  // fallback without a name shows nothing
        {"mic_header", "\xF0\x9F\x8E\x99", true, true},          // no image: the emoji
        {"mic_header", "", false, false},
    };
    for (const auto& c : cases) {
        bool right_called = false;
        CardOptions o;
        o.header_icon_name = c.icon_name;
        o.header_fallback = c.fallback;
        o.show_separator = c.separator;
        o.right_widgets_fn = [&](const std::string& header) {
            right_called = true;
            EXPECT_TRUE(tk->exists(header));
        };
        Card card = make_card(*tk, nullptr, "#F5F0E8", ".", "Inspelning", o);
        EXPECT_TRUE(right_called);
        EXPECT_EQ(tk->cget(card.title, "-text"), "Inspelning");
        EXPECT_EQ(tk->cget(card.title, "-font"), "{DejaVu Sans} 13 bold");
        EXPECT_EQ(tk->cget(card.card, "-highlightthickness"), "1");
        EXPECT_EQ(tk->cget(card.shadow, "-bg"), "#D4D0C8");
        EXPECT_EQ(!card.icon.empty(), c.expect_icon);
        if (c.expect_icon) EXPECT_EQ(tk->cget(card.icon, "-text"), c.fallback);
        EXPECT_EQ(!card.sep.empty(), c.separator);
        // Pack order inside the card: header, [separator], body.
        std::string order = tk->call({"pack", "slaves", card.card});
        EXPECT_EQ(order, c.separator ? card.header + " " + card.sep + " " + card.body : card.header + " " + card.body);
        tk->destroy(card.outer);
    }
}

TEST_F(WidgetsTest, DropdownColumnsFollowTheNumberOfChoices) {
    struct Case { int n; std::vector<int> per_column; } cases[] = {
        {8, {8}}, {9, {5, 4}}, {16, {8, 8}}, {17, {6, 6, 5}},
    };
    for (const auto& c : cases) {
        auto dd = dropdown_at(10, 10, choices(c.n));
        open(dd);
        ASSERT_TRUE(dd->overlay_open());
        std::string in = inner(dd->overlay_path());
        if (c.per_column.size() == 1) {
            EXPECT_EQ(count(tk->call({"pack", "slaves", in})), c.n);
        } else {
            for (std::size_t col = 0; col < c.per_column.size(); ++col)
                EXPECT_EQ(count(tk->call({"grid", "slaves", in, "-column", static_cast<int>(col)})), c.per_column[col])
                    << c.n << " choices, column " << col;
            // Row by row: item 1 sits in column 1 of row 0.
            std::string item1 = tk->call({"grid", "slaves", in, "-row", 0, "-column", 1});
            EXPECT_EQ(tk->cget(item1, "-text"), "Item 1");
        }
        dd->close_overlay();
        tk->destroy(dd->path());
    }
}

TEST_F(WidgetsTest, DropdownChoiceShowsTextAndPassesValue) {
    std::string chosen;
    DropdownOptions o;
    o.command = [&](const std::string& v) { chosen = v; };
    auto c = std::make_shared<Choices>(Choices{{"sv", "Svenska"}, {"en", "English [x]"}});
    auto dd = dropdown_at(10, 10, c, o);
    open(dd);
    std::string in = inner(dd->overlay_path());
    std::string second = tk->call({"lindex", tk->call({"pack", "slaves", in}), 1});
    tk->call({"event", "generate", second, "<Enter>"});
    EXPECT_EQ(tk->cget(second, "-bg"), "#F0ECE4");
    click(second);
    EXPECT_EQ(tk->get_var("dd_var"), "English [x]");
    EXPECT_EQ(chosen, "en");
    EXPECT_FALSE(dd->overlay_open());
    // The list is read again at each opening.
    c->push_back({"de", "Deutsch"});
    open(dd);
    EXPECT_EQ(count(tk->call({"pack", "slaves", inner(dd->overlay_path())})), 3);
}

TEST_F(WidgetsTest, DropdownClosesOnOutsideClickButNotInside) {
    auto dd = dropdown_at(10, 10, choices(3));
    open(dd);
    std::string ov = dd->overlay_path();
    // A click on the overlay's own edge counts as inside.
    int x0 = winfo("rootx", ov), y0 = winfo("rooty", ov);
    tk->call({"event", "generate", ".", "<Button-1>", "-x", x0, "-y", y0, "-rootx", x0, "-rooty", y0});
    tk->update();
    EXPECT_TRUE(dd->overlay_open());
    tk->call({"event", "generate", ".", "<Button-1>", "-x", 700, "-y", 500, "-rootx", 700, "-rooty", 500});
    tk->update();
    EXPECT_FALSE(dd->overlay_open());
    EXPECT_FALSE(tk->exists(ov));
    // The window's click handling is left as it was.
    EXPECT_EQ(tk->call({"bind", ".", "<Button-1>"}), "");
}

TEST_F(WidgetsTest, EscapeClosesOnlyTheOpenList) {
    int window_escape = 0;
    tk->bind(".", "<Escape>", [&](const tk::Event&) { ++window_escape; return false; });
    auto dd = dropdown_at(10, 10, choices(3));
    open(dd);
    send_key(".", "<Escape>");
    EXPECT_FALSE(dd->overlay_open());
    EXPECT_EQ(window_escape, 0);
    send_key(".", "<Escape>");
    EXPECT_EQ(window_escape, 1);
}

TEST_F(WidgetsTest, ClickingTheOpenDropdownOpensAFreshList) {
    auto dd = dropdown_at(10, 10, choices(3));
    open(dd);
    std::string first = dd->overlay_path();
    open(dd);
    EXPECT_TRUE(dd->overlay_open());
    EXPECT_NE(dd->overlay_path(), first);
    EXPECT_FALSE(tk->exists(first));
}

TEST_F(WidgetsTest, DropdownFitsInsideTheWindow) {
    // Near the bottom: opens above itself.
    auto low = dropdown_at(10, 560, choices(6));
    open(low);
    std::string ov = low->overlay_path();
    int oh = winfo("reqheight", ov);
    EXPECT_EQ(std::stoi(tk->call({"dict", "get", tk->call({"place", "info", ov}), "-y"})), std::max(0, 560 - oh - 2));
    low->close_overlay();
    // Near the right edge: ends 4 pixels before it.
    auto right = dropdown_at(780, 10, choices(6));
    open(right);
    ov = right->overlay_path();
    int ow = winfo("reqwidth", ov);
    EXPECT_EQ(std::stoi(tk->call({"dict", "get", tk->call({"place", "info", ov}), "-x"})), 800 - ow - 4);
}

TEST_F(WidgetsTest, MicSelectorOpensPicksAndAnswersCurrent) {
    tk->set_var("mic", "");
    auto ms = make_mic_selector(*tk, ".", "mic");
    tk->call({"place", ms->path(), "-x", 10, "-y", 10});
    tk->update();
    click(ms->label);
    EXPECT_FALSE(ms->overlay_open());  // no names yet

    ms->configure_values({"Built-in", "USB headset", "Line in"});
    tk->set_var("mic", "USB headset");
    EXPECT_EQ(ms->current(), 1);
    tk->set_var("mic", "Bluetooth");
    EXPECT_EQ(ms->current(), -1);

    ms->configure({{"state", "disabled"}});
    EXPECT_EQ(tk->cget(ms->label, "-fg"), "#999");
    EXPECT_EQ(tk->cget(ms->label, "-cursor"), "");
    click(ms->arrow);
    EXPECT_FALSE(ms->overlay_open());
    ms->configure({{"state", "readonly"}, {"bg", "#FFFFFF"}});
    EXPECT_EQ(tk->cget(ms->label, "-fg"), "#4A4340");
    EXPECT_EQ(tk->cget(ms->path(), "-bg"), "#FFFFFF");

    int changes = 0;
    ms->_on_change = [&] { ++changes; EXPECT_EQ(ms->current(), 2); };
    click(ms->arrow);
    run_timers_due_within(20);  // arming
    ASSERT_TRUE(ms->overlay_open());
    std::string in = inner(ms->overlay_path());
    std::string third = tk->call({"lindex", tk->call({"pack", "slaves", in}), 2});
    EXPECT_EQ(tk->cget(third, "-font"), "{DejaVu Sans} 9");
    click(third);
    EXPECT_EQ(tk->get_var("mic"), "Line in");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(ms->overlay_open());
}

TEST_F(WidgetsTest, TooltipShowsBesidePointerAndGoesOnLeave) {
    std::string b = tk->widget("label", ".", {"-text", "hover me"});
    int old_enter = 0;
    tk->bind(b, "<Enter>", [&](const tk::Event&) { ++old_enter; return false; });
    show(b);
    add_tooltip(*tk, b, "Copies the note [all of it]");
    tk->call({"event", "generate", b, "<Enter>", "-x", 5, "-y", 5, "-rootx", 100, "-rooty", 200});
    tk->update();
    std::string tip = tooltip_window(*tk, b);
    ASSERT_FALSE(tip.empty());
    EXPECT_EQ(old_enter, 0);  // the tip replaced the earlier binding
    EXPECT_EQ(tk->call({"wm", "overrideredirect", tip}), "1");
    EXPECT_EQ(winfo("rootx", tip), 112);
    EXPECT_EQ(winfo("rooty", tip), 212);
    std::string label = tk->call({"lindex", tk->call({"winfo", "children", tip}), 0});
    EXPECT_EQ(tk->cget(label, "-text"), "Copies the note [all of it]");
    EXPECT_EQ(tk->cget(label, "-bg"), "#FFFBE6");
    EXPECT_EQ(tk->cget(label, "-wraplength"), "300");
    tk->call({"event", "generate", b, "<Leave>"});
    tk->update();
    EXPECT_EQ(tooltip_window(*tk, b), "");
    EXPECT_FALSE(tk->exists(tip));
}

}  // namespace
}  // namespace omb::ui
