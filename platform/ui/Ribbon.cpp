/*
 * Holds a ribbon's layout and its command bindings behind one mutex. Every lookup and update walks
 * the layout through VisitElements, so all of them share one order: main category, then
 * categories, then quick access, with each element before its own items. Layout replacements bump
 * layoutRevision_, while text, label, list and state changes only notify. Command state comes from
 * StateOf, which combines the handler map, the element's checked flag and an optional update
 * handler. ApplyState then writes that state onto every element with the id, and UpdateCommandUI
 * and Press drive this pair with the handlers run unlocked.
 */
#include "platform/ui/Ribbon.h"

#include <set>

#include "platform/ui/LabelText.h"

namespace ui {

namespace {

// Calls visit(owner, element) for every element in lookup order until it returns true; owner is
// the panel's name, or the menu's label for a menu's items.
template <typename Category, typename Categories, typename Elements, typename Visit>
bool VisitElements(Category& main, Categories& categories, Elements& quickAccess, Visit& visit) {
    // Each element is visited with its owner, then its items with the element's label as owner, so
    // a menu's item is reached by "Menu/Label". Only one level of items is walked.
    auto visitList = [&visit](const std::string& owner, auto& elements) {
        for (auto& element : elements) {
            if (visit(owner, element)) return true;
            for (auto& item : element.items) {
                if (visit(element.label, item)) return true;
            }
        }
        return false;
    };
    auto visitCategory = [&](auto& category) {
        for (auto& panel : category.panels) {
            if (visitList(panel.name, panel.elements)) return true;
        }
        return false;
    };
    // A true from visit stops every loop at once, which is how lookups return the first match;
    // visits that return false walk everything.
    if (visitCategory(main)) return true;
    for (auto& category : categories) {
        if (visitCategory(category)) return true;
    }
    return visitList(std::string(), quickAccess);
}

// Only buttons and check boxes can be pressed; menus, lists, edits and separators cannot.
bool IsCommand(const RibbonElement& element) {
    return element.kind == RibbonElementKind::Button || element.kind == RibbonElementKind::CheckBox;
}

}  // namespace

RibbonElement RibbonElement::Button(int id, std::string label, std::string keyTip) {
    RibbonElement element;
    element.id = id;
    element.label = std::move(label);
    element.keyTip = std::move(keyTip);
    return element;
}

RibbonElement RibbonElement::Button(int id, std::string label, RibbonIcon icon) {
    // Delegates to the key-tip overload, so this button has an empty key tip.
    RibbonElement element = Button(id, std::move(label));
    element.icon = icon;
    return element;
}

RibbonElement RibbonElement::Separator() {
    RibbonElement element;
    element.kind = RibbonElementKind::Separator;
    return element;
}

RibbonElement RibbonElement::Edit(int id, std::string label, int width, std::string text) {
    // Builds on Button for id and label, then overrides kind. Like every factory here, the element
    // starts disabled and unchecked until ApplyState sets its state.
    RibbonElement element = Button(id, std::move(label));
    element.kind = RibbonElementKind::Edit;
    element.width = width;
    element.text = std::move(text);
    return element;
}

RibbonElement RibbonElement::CheckBox(int id, std::string label) {
    RibbonElement element = Button(id, std::move(label));
    element.kind = RibbonElementKind::CheckBox;
    return element;
}

RibbonElement RibbonElement::Menu(std::string label, std::string keyTip, std::vector<RibbonElement> items) {
    // Menus and recent lists get id 0, which FindById and UpdateCommandUI skip.
    RibbonElement element = Button(0, std::move(label), std::move(keyTip));
    element.kind = RibbonElementKind::Menu;
    element.items = std::move(items);
    return element;
}

RibbonElement RibbonElement::RecentList(std::string label, int width) {
    RibbonElement element = Button(0, std::move(label));
    element.kind = RibbonElementKind::RecentList;
    element.width = width;
    return element;
}

template <typename Visit>
void Ribbon::ForEachElement(Visit visit) {
    // Both overloads forward to the same template. The constness of this decides whether visit
    // gets const or mutable elements, and callers must hold mutex_.
    VisitElements(main_, categories_, quickAccess_, visit);
}

template <typename Visit>
void Ribbon::ForEachElement(Visit visit) const {
    VisitElements(main_, categories_, quickAccess_, visit);
}

void Ribbon::SetMainCategory(RibbonCategory category) {
    {
        std::lock_guard lock(mutex_);
        main_ = std::move(category);
        // Each layout replacement adds one, so a view that saw revision 3 and now reads 4 knows to
        // rebuild; text, label and state changes elsewhere leave it alone.
        ++layoutRevision_;
    }
    Notify();
}

void Ribbon::AddCategory(RibbonCategory category) {
    {
        std::lock_guard lock(mutex_);
        categories_.push_back(std::move(category));
        ++layoutRevision_;
    }
    Notify();
}

void Ribbon::SetQuickAccess(std::vector<RibbonElement> elements) {
    {
        std::lock_guard lock(mutex_);
        quickAccess_ = std::move(elements);
        ++layoutRevision_;
    }
    Notify();
}

RibbonCategory Ribbon::GetMainCategory() const {
    std::lock_guard lock(mutex_);
    return main_;
}

std::vector<RibbonCategory> Ribbon::GetCategories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<RibbonElement> Ribbon::GetQuickAccess() const {
    std::lock_guard lock(mutex_);
    return quickAccess_;
}

uint64_t Ribbon::GetLayoutRevision() const {
    std::lock_guard lock(mutex_);
    return layoutRevision_;
}

void Ribbon::SetLook(int lookId) {
    {
        std::lock_guard lock(mutex_);
        // Choosing the look already in use changes nothing and sends no notice.
        if (look_ == lookId) return;
        look_ = lookId;
    }
    Notify();
}

int Ribbon::GetLook() const {
    std::lock_guard lock(mutex_);
    return look_;
}

std::optional<RibbonElement> Ribbon::FindById(int id) const {
    std::optional<RibbonElement> found;
    if (id == 0) return found;  // separators, menus and lists carry no command
    std::lock_guard lock(mutex_);
    // Stops at the first element with the id, in the walk's order.
    ForEachElement([&](const std::string&, const RibbonElement& element) {
        if (element.id != id) return false;
        found = element;
        return true;
    });
    return found;
}

std::optional<RibbonElement> Ribbon::FindByPath(std::string_view panelAndLabel) const {
    // Splits at the first slash: "Clipboard/Paste" gives owner "Clipboard" and label "Paste", and
    // "A/B/C" gives owner "A" and label "B/C". Both halves and each stored name pass through
    // PlainLabel, so they are compared in the same form.
    const size_t slash = panelAndLabel.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string owner = PlainLabel(panelAndLabel.substr(0, slash));
    const std::string label = PlainLabel(panelAndLabel.substr(slash + 1));
    std::optional<RibbonElement> found;
    std::lock_guard lock(mutex_);
    ForEachElement([&](const std::string& elementOwner, const RibbonElement& element) {
        // Separators never match, whatever their owner and label.
        if (element.kind == RibbonElementKind::Separator || PlainLabel(elementOwner) != owner ||
            PlainLabel(element.label) != label) {
            return false;
        }
        found = element;
        return true;
    });
    return found;
}

std::optional<std::string> Ribbon::GetEditText(int id) const {
    std::optional<std::string> text;
    std::lock_guard lock(mutex_);
    ForEachElement([&](const std::string&, const RibbonElement& element) {
        // Only an edit matches; a button sharing the id is passed over.
        if (element.id != id || element.kind != RibbonElementKind::Edit) return false;
        text = element.text;
        return true;
    });
    return text;
}

bool Ribbon::SetEditText(int id, const std::string& text) {
    bool found = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // Changes only the first edit with the id, and notifies only when its text differed.
        ForEachElement([&](const std::string&, RibbonElement& element) {
            if (element.id != id || element.kind != RibbonElementKind::Edit) return false;
            found = true;
            changed = element.text != text;
            element.text = text;
            return true;
        });
    }
    if (changed) Notify();
    return found;
}

bool Ribbon::SetLabel(int id, const std::string& label) {
    bool found = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // Returns false even after a match, so every element with the id gets the label; changed
        // stays true once any of them differed.
        ForEachElement([&](const std::string&, RibbonElement& element) {
            if (element.id != id || element.kind == RibbonElementKind::Separator) return false;
            found = true;
            changed = changed || element.label != label;
            element.label = label;
            return false;
        });
    }
    if (changed) Notify();
    return found;
}

bool Ribbon::SetRecentListItems(const std::vector<RibbonElement>& items) {
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        ForEachElement([&](const std::string&, RibbonElement& element) {
            // Every recent list gets the same items. The notice goes out whenever one exists, even
            // if its items were already equal, and layoutRevision_ stays.
            if (element.kind != RibbonElementKind::RecentList) return false;
            found = true;
            element.items = items;
            return false;
        });
    }
    if (found) Notify();
    return found;
}

void Ribbon::OnCommand(int id, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    // A later call for the same id replaces the earlier handler.
    commands_[id] = std::move(handler);
}

void Ribbon::OnUpdate(int id, std::function<void(RibbonCommandState&)> handler) {
    std::lock_guard lock(mutex_);
    updates_[id] = std::move(handler);
}

RibbonCommandState Ribbon::StateOf(int id) const {
    RibbonCommandState state;
    std::function<void(RibbonCommandState&)> update;
    {
        std::lock_guard lock(mutex_);
        // A command counts as enabled when it has a handler entry, and checked comes from the
        // first element with the id. The update handler is copied under the lock and called after
        // release, so it may call back into the ribbon and change either field.
        state.enabled = commands_.count(id) > 0;
        if (auto found = updates_.find(id); found != updates_.end()) update = found->second;
        ForEachElement([&](const std::string&, const RibbonElement& element) {
            if (element.id != id) return false;
            state.checked = element.checked;
            return true;
        });
    }
    if (update) update(state);
    return state;
}

bool Ribbon::ApplyState(int id, const RibbonCommandState& state) {
    bool changed = false;
    std::lock_guard lock(mutex_);
    ForEachElement([&](const std::string&, RibbonElement& element) {
        if (element.id != id || element.kind == RibbonElementKind::Separator) return false;
        changed = changed || element.enabled != state.enabled || element.checked != state.checked;
        element.enabled = state.enabled;
        element.checked = state.checked;
        return false;
    });
    return changed;
}

void Ribbon::UpdateCommandUI() {
    std::set<int> ids;
    {
        std::lock_guard lock(mutex_);
        ForEachElement([&](const std::string&, const RibbonElement& element) {
            if (element.id != 0) ids.insert(element.id);
            return false;
        });
    }
    bool changed = false;
    // Ids are gathered under the lock into a set, which drops duplicates, and each is then
    // refreshed in separate locked steps so handlers run unlocked. ApplyState sits before || so it
    // runs for every id even once changed is true, and one Notify covers all changes.
    for (int id : ids) changed = ApplyState(id, StateOf(id)) || changed;
    if (changed) Notify();
}

RibbonPress Ribbon::Press(int id) {
    // The first element with the id decides the kind.
    std::optional<RibbonElement> element = FindById(id);
    if (!element) return RibbonPress::NotFound;
    if (!IsCommand(*element)) return RibbonPress::NotACommand;
    // State is refreshed before running, so a command its update handler disables is reported
    // Disabled, and the elements show the new state either way.
    RibbonCommandState state = StateOf(id);
    if (ApplyState(id, state)) Notify();
    if (!state.enabled) return RibbonPress::Disabled;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (auto found = commands_.find(id); found != commands_.end()) handler = found->second;
    }
    // An entry holding an empty function counts as enabled but has nothing to run, so it is
    // reported as Disabled too.
    if (!handler) return RibbonPress::Disabled;
    handler();
    // Refreshed again after the handler, since what StateOf returns may differ once the handler
    // has run.
    if (ApplyState(id, StateOf(id))) Notify();
    return RibbonPress::Ran;
}

}  // namespace ui
