/*
 * Layers form a tree that owns its sublayers through shared pointers and links back to each
 * superlayer through a raw pointer; they also carry display marks and keyed animations.
 * setNeedsDisplay marks a layer and flags its ancestors, so a renderer can find the changed
 * subtrees and later clear them with clearDisplayMarks. Removing a layer that was drawn records
 * the area it covered on the root of the tree it left. Animations are not interpolated here: each
 * only holds a main run loop timer for its total duration, and when it fires the delegate hears
 * that the animation stopped.
 */
#include <CA/Layer.h>

#include <NS/RunLoop.h>

#include <algorithm>
#include <chrono>

namespace CA {

namespace {
    // A process-wide switch: while it is set, every added animation finishes on the next
    // main-queue turn instead of after its duration.
    bool s_completesImmediately = false;
}

bool AnimationSettings::completesImmediately() { return s_completesImmediately; }
void AnimationSettings::setCompletesImmediately(bool immediately) { s_completesImmediately = immediately; }

Layer::~Layer()
{
    // Children may outlive this layer through other owners, so their back pointers are cleared.
    // Animation timers are invalidated so that no finish fires later; delegates are not told.
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
    for (auto& [key, entry] : m_animations) {
        if (entry.timer)
            entry.timer->invalidate();
    }
}

void Layer::setFrame(const CG::Rect& frame) { assign(m_frame, frame); }

namespace {
    std::function<void(const Layer&)>& pictureDiscarder()
    {
        static std::function<void(const Layer&)> discarder;
        return discarder;
    }
}

void Layer::setNeedsDisplay()
{
    m_needsDisplay = true;
    // The climb stops at the first ancestor that is already flagged, because that ancestor's own
    // ancestors were flagged when it was.
    for (Layer* above = m_superlayer; above && !above->m_changesBelow; above = above->m_superlayer)
        above->m_changesBelow = true;
}

void Layer::clearDisplayMarks()
{
    // An unmarked layer is skipped together with its subtree: a mark anywhere below would have
    // flagged it through setNeedsDisplay.
    if (!m_needsDisplay && !m_changesBelow)
        return;
    m_needsDisplay = false;
    m_changesBelow = false;
    for (auto& sublayer : m_sublayers)
        sublayer->clearDisplayMarks();
}

void Layer::discardCachedPictures() const
{
    // With no discarder installed, the whole walk is skipped.
    if (auto& discard = pictureDiscarder()) {
        discard(*this);
        for (auto& sublayer : m_sublayers)
            sublayer->discardCachedPictures();
    }
}

void Layer::setCachedPictureDiscarder(std::function<void(const Layer&)> discarder)
{
    pictureDiscarder() = std::move(discarder);
}

std::size_t Layer::indexOf(const Layer* layer) const
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == layer; });
    // Returns m_sublayers.size() when the layer is not a child; callers test for that value.
    return static_cast<std::size_t>(it - m_sublayers.begin());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index)
{
    if (!layer || layer.get() == this)
        return;
    auto keep = layer; // removing it from its old place must not free it
    if (layer->m_superlayer == this) {
        auto old = indexOf(layer.get());
        m_sublayers.erase(m_sublayers.begin() + static_cast<std::ptrdiff_t>(old));
        // Erasing shifted the later entries down by one. Moving A of [A, B, C] to index 2 erases
        // it to give [B, C], lowers the index to 1 and inserts, giving [B, A, C], which is still
        // before C.
        if (old < index)
            --index;
    } else if (layer->m_superlayer) {
        layer->removeFromSuperlayer();
    }
    // Indices past the end append; addSublayer relies on this by passing size() + 1.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->m_superlayer = this;
    // Its whole subtree shows up in a new place (or order): draw it again.
    keep->m_needsDisplay = true;
    keep->setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, m_sublayers.size() + 1); }

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    auto index = indexOf(sibling);
    // If the sibling is not a child, the layer is appended at the end.
    insertSublayer(layer, index < m_sublayers.size() ? index + 1 : m_sublayers.size() + 1);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    auto index = indexOf(sibling);
    // If the sibling is not a child, the layer is inserted at index 0.
    insertSublayer(layer, index < m_sublayers.size() ? index : 0);
}

void Layer::removeFromSuperlayer()
{
    auto* parent = m_superlayer;
    if (!parent)
        return;
    auto index = parent->indexOf(this);
    if (m_drawnArea.drawn) {
        // What it covered must be repainted by whoever draws the tree it left.
        Layer* root = parent;
        while (root->m_superlayer)
            root = root->m_superlayer;
        root->m_uncovered.push_back(m_drawnArea.rect);
        // Flag the old ancestors, so that a walk of changed subtrees from the root still reaches
        // the parent.
        for (Layer* above = parent; above && !above->m_changesBelow; above = above->m_superlayer)
            above->m_changesBelow = true;
    }
    // The drawn-area record belongs to the tree the layer left.
    m_drawnArea = {};
    m_superlayer = nullptr;
    if (index < parent->m_sublayers.size()) {
        auto keep = parent->m_sublayers[index]; // released when the caller lets go
        parent->m_sublayers.erase(parent->m_sublayers.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::optional<std::string>& key)
{
    NS::assertMainThread("Layer::addAnimation");
    if (!animation)
        return;
    auto serial = m_nextSerial++;
    // Unkeyed animations get a name made from their serial, so they never replace one another.
    std::string name = key ? *key : "animation-" + std::to_string(serial);
    // An animation already under this key is stopped, with finished false, before the new one
    // starts.
    if (auto it = m_animations.find(name); it != m_animations.end()) {
        auto replaced = it->second;
        if (replaced.timer)
            replaced.timer->invalidate();
        m_animations.erase(it);
        if (auto delegate = replaced.animation->delegate())
            delegate->animationDidStop(*replaced.animation, false);
    }
    auto weak = weakSelf<Layer>();
    // The callback holds the layer weakly and carries the serial. If the layer is gone, or the key
    // was since removed or reused, finishAnimation ignores the call.
    auto finish = [weak, name, serial] {
        if (auto layer = weak.lock())
            layer->finishAnimation(name, serial);
    };
    Entry entry { animation, serial, nullptr };
    if (AnimationSettings::completesImmediately()) {
        // Finishing is still deferred, so the delegate hears the start below before it hears the
        // stop.
        NS::dispatchMain(finish);
    } else {
        // The total time is duration × repeat count, with at least one repeat, rounded to the
        // nearest millisecond. For example, 0.25 s repeated 3 times gives 750 ms, and a repeat
        // count of 0 gives 250 ms.
        double repeats = std::max(1.0f, animation->repeatCount());
        auto ms = std::chrono::milliseconds(static_cast<long long>(animation->duration() * repeats * 1000.0 + 0.5));
        entry.timer = NS::RunLoop::main().scheduleTimer(ms, false, finish);
    }
    // The entry is stored before animationDidStart runs, so the delegate already finds the
    // animation under its key.
    m_animations[name] = entry;
    if (auto delegate = animation->delegate())
        delegate->animationDidStart(*animation);
}

void Layer::finishAnimation(const std::string& key, std::uint64_t serial)
{
    auto it = m_animations.find(key);
    if (it == m_animations.end() || it->second.serial != serial)
        return;
    auto animation = it->second.animation;
    // An animation kept after completion stays listed under its key, with its spent timer dropped
    // so that no later removal invalidates it.
    if (animation->isRemovedOnCompletion())
        m_animations.erase(it);
    else
        it->second.timer = nullptr;
    // true means the animation ran to its end, unlike a removal or a replacement.
    if (auto delegate = animation->delegate())
        delegate->animationDidStop(*animation, true);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const
{
    auto it = m_animations.find(key);
    return it == m_animations.end() ? nullptr : it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& [key, entry] : m_animations)
        keys.push_back(key);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key)
{
    auto it = m_animations.find(key);
    if (it == m_animations.end())
        return;
    // The entry is copied and erased before the delegate runs, so the delegate may add a new
    // animation under the same key.
    auto entry = it->second;
    m_animations.erase(it);
    if (entry.timer)
        entry.timer->invalidate();
    if (auto delegate = entry.animation->delegate())
        delegate->animationDidStop(*entry.animation, false);
}

void Layer::removeAllAnimations()
{
    // The loop iterates a snapshot of the keys, so delegates that add or remove animations do not
    // disturb it; a key that is already gone is skipped by removeAnimationForKey.
    for (auto& key : animationKeys())
        removeAnimationForKey(key);
}

} // namespace CA
