#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

enum class RibbonElementKind { Button, Separator, Edit, CheckBox, Menu, RecentList };

// A button's picture: the first letter of its label, or an arrow for buttons whose labels alone do not
// tell their direction.
enum class RibbonIcon { Initial, ArrowLeft, ArrowRight, ArrowUp, ArrowDown };

// One element of a ribbon panel. A menu holds its items (buttons) in `items`.
struct RibbonElement {
    RibbonElementKind kind = RibbonElementKind::Button;
    int id = 0;
    std::string label;
    std::string keyTip;
    int width = 0;     // Edit and RecentList: width in pixels
    std::string text;  // Edit: its text
    bool enabled = false;
    bool checked = false;
    std::vector<RibbonElement> items;
    RibbonIcon icon = RibbonIcon::Initial;  // Button and Menu

    static RibbonElement Button(int id, std::string label, std::string keyTip = {});
    static RibbonElement Button(int id, std::string label, RibbonIcon icon);
    static RibbonElement Separator();
    static RibbonElement Edit(int id, std::string label, int width, std::string text);
    static RibbonElement CheckBox(int id, std::string label);
    static RibbonElement Menu(std::string label, std::string keyTip, std::vector<RibbonElement> items);
    static RibbonElement RecentList(std::string label, int width);
};

struct RibbonPanel {
    std::string name;
    std::vector<RibbonElement> elements;
};

struct RibbonCategory {
    std::string name;
    std::string keyTip;
    std::vector<RibbonPanel> panels;
};

// What an update handler may change of the elements of its command.
struct RibbonCommandState {
    bool enabled = false;
    bool checked = false;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
};

enum class RibbonPress { Ran, NotFound, NotACommand, Disabled };

// A ribbon: the application button's main category, the categories with their panels and
// elements, and the quick-access commands. Commands are bound by id. A command is enabled when it
// has a handler, unless its update handler says otherwise; UpdateCommandUI polls the update
// handlers (a view calls it when idle). Elements are found by id or by "Panel/Label" (a menu's
// items by "Menu/Label"); where several match, the first in the order main category, categories,
// quick access wins.
class Ribbon : public Observable {
public:
    void SetMainCategory(RibbonCategory category);
    void AddCategory(RibbonCategory category);
    void SetQuickAccess(std::vector<RibbonElement> elements);

    RibbonCategory GetMainCategory() const;
    std::vector<RibbonCategory> GetCategories() const;
    std::vector<RibbonElement> GetQuickAccess() const;
    // Counts the layout changes above, so views know when to rebuild rather than refresh.
    uint64_t GetLayoutRevision() const;

    // The look the views draw the ribbon in: the command id of the chosen style (0 until chosen).
    void SetLook(int lookId);
    int GetLook() const;

    std::optional<RibbonElement> FindById(int id) const;
    std::optional<RibbonElement> FindByPath(std::string_view panelAndLabel) const;

    // The text of the first edit with this id; nothing when there is none.
    std::optional<std::string> GetEditText(int id) const;
    bool SetEditText(int id, const std::string& text);
    // Relabels every element of the command; false when there is none.
    bool SetLabel(int id, const std::string& label);
    // Replaces the entries (buttons) of every recent list; false when there is none. The layout stays.
    bool SetRecentListItems(const std::vector<RibbonElement>& items);

    // The handlers run on the calling thread, without the ribbon's lock.
    void OnCommand(int id, std::function<void()> handler);
    void OnUpdate(int id, std::function<void(RibbonCommandState&)> handler);
    // Brings every element's enabled and checked state up to date; notifies when one changed.
    void UpdateCommandUI();
    // A person pressed the command: its state is brought up to date, and when it is enabled and
    // has a handler, the handler runs.
    RibbonPress Press(int id);

private:
    template <typename Visit>
    void ForEachElement(Visit visit);
    template <typename Visit>
    void ForEachElement(Visit visit) const;
    RibbonCommandState StateOf(int id) const;
    bool ApplyState(int id, const RibbonCommandState& state);

    mutable std::mutex mutex_;
    RibbonCategory main_;
    std::vector<RibbonCategory> categories_;
    std::vector<RibbonElement> quickAccess_;
    uint64_t layoutRevision_ = 0;
    int look_ = 0;
    std::map<int, std::function<void()>> commands_;
    std::map<int, std::function<void(RibbonCommandState&)>> updates_;
};

}  // namespace ui
