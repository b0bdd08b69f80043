#pragma once

// What tables and collections share: cells registered per reuse identifier (a nib or a factory), a queue
// of off-screen cells per identifier, and the set of displayed cells brought up to date on each pass.

#include <UI/Nib.h>
#include <UI/View.h>

#include <NS/IndexPath.h>
#include <NS/Log.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace UI::detail {

template <class Cell> class ReuseQueue {
public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    // A nib that could not be loaded, or whose root cannot be made or is not a Cell, gives no cell: the reason
    // is said on the console once per registration.
    void registerNib(NS::Result<std::shared_ptr<Nib>> nib, const std::string& identifier)
    {
        m_registrations[identifier] = [nib = std::move(nib), said = false]() mutable -> std::shared_ptr<Cell> {
            auto refuse = [&said](const std::string& why) -> std::shared_ptr<Cell> {
                if (!said)
                    NS::NSLog(why);
                said = true;
                return nullptr;
            };
            if (!nib)
                return refuse(nib.error()->localizedDescription);
            if (!*nib)
                return nullptr;
            auto object = (*nib)->instantiate();
            if (!object)
                return refuse(object.error()->localizedDescription);
            auto cell = std::dynamic_pointer_cast<Cell>(*object);
            if (!cell)
                return refuse("nib \"" + (*nib)->name() + "\": the root " + (*object)->className() + " is not a "
                    + Cell::kindName());
            return cell;
        };
    }
    void registerFactory(Factory factory, const std::string& identifier)
    {
        m_registrations[identifier] = std::move(factory);
    }
    bool isRegistered(const std::string& identifier) const { return m_registrations.contains(identifier); }

    // An off-screen cell with this identifier, as it was left (after prepareForReuse), else a new one from
    // the registration, else null.
    std::shared_ptr<Cell> dequeue(const std::string& identifier)
    {
        if (auto queued = m_queues.find(identifier); queued != m_queues.end() && !queued->second.empty()) {
            auto cell = std::move(queued->second.back());
            queued->second.pop_back();
            // The pictures drawn for its last item are of no use for the next one.
            cell->layer()->discardCachedPictures();
            cell->prepareForReuse();
            return cell;
        }
        auto registration = m_registrations.find(identifier);
        if (registration == m_registrations.end())
            return nullptr;
        auto cell = registration->second();
        if (cell)
            cell->setReuseIdentifier(identifier);
        return cell;
    }

    // Keeps an off-screen cell for reuse; cells without identifier are let go.
    void enqueue(std::shared_ptr<Cell> cell)
    {
        if (cell && !cell->reuseIdentifier().empty())
            m_queues[cell->reuseIdentifier()].push_back(std::move(cell));
    }
    std::size_t queuedCount() const
    {
        std::size_t count = 0;
        for (auto& [identifier, cells] : m_queues)
            count += cells.size();
        return count;
    }

private:
    std::map<std::string, Factory, std::less<>> m_registrations;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>, std::less<>> m_queues;
};

// The displayed cells of a table or collection, by index path.
template <class Cell> class DisplayedCells {
public:
    struct Hooks {
        std::function<std::shared_ptr<Cell>(const NS::IndexPath&)> make; // asks the data source
        std::function<void(Cell&, const NS::IndexPath&)> willDisplay;
        std::function<void(Cell&, const NS::IndexPath&)> didEndDisplaying;
    };

    // Shows exactly the cells of `wanted` (index path → frame) in `host`: cells leaving end displaying and go
    // back to the queue first, so that the new ones can reuse them; new cells are configured by `make`, placed,
    // and laid out after their configuration.
    void update(View& host, const std::vector<std::pair<NS::IndexPath, CG::Rect>>& wanted, ReuseQueue<Cell>& queue,
        const std::set<NS::IndexPath>& selected, const Hooks& hooks)
    {
        std::set<NS::IndexPath> keep;
        for (auto& [indexPath, frame] : wanted)
            keep.insert(indexPath);
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            if (keep.contains(it->first)) {
                ++it;
                continue;
            }
            auto cell = std::move(it->second);
            auto indexPath = it->first;
            it = m_cells.erase(it);
            end(cell, indexPath, queue, hooks);
        }
        for (auto& [indexPath, frame] : wanted) {
            auto found = m_cells.find(indexPath);
            if (found != m_cells.end()) {
                found->second->setFrame(frame);
                continue;
            }
            auto cell = hooks.make(indexPath);
            if (!cell) {
                NS::NSLog("the data source returned no cell for section " + std::to_string(indexPath.section)
                    + ", item " + std::to_string(indexPath.row));
                continue;
            }
            cell->setFrame(frame);
            cell->setSelected(selected.contains(indexPath), false);
            if (hooks.willDisplay)
                hooks.willDisplay(*cell, indexPath);
            host.addSubview(cell);
            m_cells.emplace(indexPath, cell);
            cell->setNeedsLayout();
            cell->layoutIfNeeded();
        }
    }

    // Ends displaying every cell (before a reload).
    void clear(ReuseQueue<Cell>& queue, const Hooks& hooks)
    {
        auto cells = std::exchange(m_cells, {});
        for (auto& [indexPath, cell] : cells)
            end(cell, indexPath, queue, hooks);
    }

    std::shared_ptr<Cell> cellAt(const NS::IndexPath& indexPath) const
    {
        auto it = m_cells.find(indexPath);
        return it == m_cells.end() ? nullptr : it->second;
    }
    std::optional<NS::IndexPath> indexPathOf(const View* cell) const
    {
        for (auto& [indexPath, displayed] : m_cells) {
            if (displayed.get() == cell)
                return indexPath;
        }
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Cell>> cells() const
    {
        std::vector<std::shared_ptr<Cell>> result;
        for (auto& [indexPath, cell] : m_cells)
            result.push_back(cell);
        return result;
    }
    std::vector<NS::IndexPath> indexPaths() const
    {
        std::vector<NS::IndexPath> result;
        for (auto& [indexPath, cell] : m_cells)
            result.push_back(indexPath);
        return result;
    }
    // The displayed cell whose frame holds `point` (host coordinates).
    std::optional<NS::IndexPath> indexPathAtPoint(CG::Point point) const
    {
        for (auto& [indexPath, cell] : m_cells) {
            if (!cell->isHidden() && cell->frame().contains(point))
                return indexPath;
        }
        return std::nullopt;
    }

private:
    static void end(
        const std::shared_ptr<Cell>& cell, const NS::IndexPath& indexPath, ReuseQueue<Cell>& queue, const Hooks& hooks)
    {
        if (hooks.didEndDisplaying)
            hooks.didEndDisplaying(*cell, indexPath);
        cell->removeFromSuperview();
        queue.enqueue(cell);
    }

    std::map<NS::IndexPath, std::shared_ptr<Cell>> m_cells;
};

// The selected index paths of a table or collection, shown on its displayed cells.
template <class Cell> class Selection {
public:
    explicit Selection(const DisplayedCells<Cell>& cells)
        : m_cells(cells)
    {
    }
    const std::set<NS::IndexPath>& paths() const { return m_paths; }
    bool contains(const NS::IndexPath& indexPath) const { return m_paths.contains(indexPath); }
    void clear() { m_paths.clear(); }

    // By program: no delegate calls.
    void select(const NS::IndexPath& indexPath, bool multiple)
    {
        if (!multiple) {
            for (auto& other : std::exchange(m_paths, {}))
                show(other, false);
        }
        m_paths.insert(indexPath);
        show(indexPath, true);
    }
    void deselect(const NS::IndexPath& indexPath)
    {
        if (m_paths.erase(indexPath))
            show(indexPath, false);
    }

    // A tap: with multiple selection it toggles; otherwise it selects, taking the selection from the item
    // selected before. `didSelect` / `didDeselect` tell the delegate.
    void tap(const NS::IndexPath& tapped, bool multiple, const std::function<void(const NS::IndexPath&)>& didSelect,
        const std::function<void(const NS::IndexPath&)>& didDeselect)
    {
        if (multiple && m_paths.contains(tapped)) {
            deselect(tapped);
            didDeselect(tapped);
            return;
        }
        if (!multiple) {
            auto previous = m_paths;
            previous.erase(tapped);
            for (auto& indexPath : previous) {
                deselect(indexPath);
                didDeselect(indexPath);
            }
        }
        m_paths.insert(tapped);
        show(tapped, true);
        didSelect(tapped);
    }

private:
    void show(const NS::IndexPath& indexPath, bool selected)
    {
        if (auto cell = m_cells.cellAt(indexPath))
            cell->setSelected(selected, false);
    }
    const DisplayedCells<Cell>& m_cells;
    std::set<NS::IndexPath> m_paths;
};

} // namespace UI::detail
