/*
 * Plays a movie by the clock rather than by decoding ahead. A PlayerItem keeps an anchor position
 * and the run-loop time it was set; while running, its position is the anchor plus elapsed time,
 * capped at the duration. Player loads the asset on a background queue, probes it with MovieReader
 * for its duration and size, and applies the result on the main queue. update() then decides
 * whether the item runs and arms a one-shot timer for the end. PlayerLayer polls the item about
 * every 33 ms and pulls the picture for the current position through a MovieReader opened on first
 * need.
 */
#include "AV/Player.h"

#include "AV/MovieWriter.h"

#include <NS/NotificationCenter.h>

#include <algorithm>
#include <chrono>

namespace AV {

namespace {
    double secondsBetween(NS::TimePoint from, NS::TimePoint to)
    {
        // The span in seconds as a double; negative when `to` is earlier.
        return std::chrono::duration<double>(to - from).count();
    }
}

// ---- PlayerItem ----------------------------------------------------------------------------------------

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<Asset> asset)
{
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::~PlayerItem() = default;

double PlayerItem::position() const
{
    if (!m_running)
        return m_anchorPosition;
    // Anchored at 2 s, started 1.5 s ago, with a 3 s duration: min(3, 3.5) = 3.
    return std::min(m_duration, m_anchorPosition + secondsBetween(m_anchorClock, NS::RunLoop::main().now()));
}

// Timescale 600.
Time PlayerItem::currentTime() const { return TimeMakeWithSeconds(position(), 600); }

void PlayerItem::setRunning(bool running)
{
    if (running == m_running)
        return;
    // The time run so far is folded into the anchor before the switch, so position() stays
    // continuous across pause and resume.
    m_anchorPosition = position();
    m_anchorClock = NS::RunLoop::main().now();
    m_running = running;
}

void PlayerItem::seekToTime(Time time)
{
    // Restarting the anchor clock makes a running item count on from the new place.
    m_anchorPosition = std::clamp(time.seconds(), 0.0, m_duration);
    m_anchorClock = NS::RunLoop::main().now();
    if (auto player = m_player.lock()) {
        // A seek short of the end clears the end flag so play can go on; a seek to the very end
        // leaves it set.
        if (m_anchorPosition < m_duration)
            player->m_atEnd = false;
        // Re-arms the end timer for the time now left.
        player->update();
    }
}

CG::ImagePtr PlayerItem::copyCurrentImage()
{
    if (m_status != PlayerStatus::ReadyToPlay)
        return nullptr;
    double at = position();
    // At the same position as the last picture, for example while paused, the cached image is
    // returned without decoding.
    if (m_image && at == m_readerPosition)
        return m_image;
    // Opened from the path found by the load; a failed open gives no picture and is retried on the
    // next call.
    if (!m_reader) {
        NS::OptionalError error;
        m_reader = MovieReader::open(m_path, error);
        if (!m_reader)
            return nullptr;
    }
    auto frame = m_reader->frameAt(at);
    // No frame decoded: the previous picture stays.
    if (!frame)
        return m_image;
    m_image = CG::Image::createWithPixels(frame->width, frame->height, std::move(frame->pixels));
    m_readerPosition = at;
    return m_image;
}

// ---- Player --------------------------------------------------------------------------------------------

std::shared_ptr<Player> Player::create(const NS::URL& url)
{
    return create(PlayerItem::create(Asset::assetWithURL(url)));
}

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item)
{
    auto player = std::shared_ptr<Player>(new Player(std::move(item)));
    // The item gets a back-reference to its player, which seekToTime locks.
    if (player->m_item)
        player->m_item->m_player = player;
    player->startLoading();
    return player;
}

Player::~Player()
{
    if (m_endTimer)
        m_endTimer->invalidate();
}

void Player::startLoading()
{
    if (!m_item)
        return;
    // Weak, so the background load does not keep the player alive.
    std::weak_ptr<Player> weak = self<Player>();
    auto asset = m_item->asset();
    NS::dispatchBackground([weak, asset] {
        NS::OptionalError error;
        auto path = asset->localPath(&error);
        double duration = 0;
        CG::Size size;
        if (path) {
            if (auto reader = MovieReader::open(*path, error)) {
                duration = reader->duration();
                size = { double(reader->width()), double(reader->height()) };
            }
        }
        // MovieReader::open sets `error` when it fails, so a file it cannot read also ends up
        // Failed.
        PlayerStatus status = path && !error ? PlayerStatus::ReadyToPlay : PlayerStatus::Failed;
        // Only plain values cross to the main queue; the path is empty when none was found.
        NS::dispatchMain([weak, status, error, path = path.value_or(""), duration, size] {
            if (auto player = weak.lock())
                player->loaded(status, error, path, duration, size);
        });
    });
}

void Player::loaded(PlayerStatus status, NS::OptionalError error, std::string path, double duration, CG::Size size)
{
    if (m_status != PlayerStatus::Unknown)
        return; // a test forced the outcome already
    m_item->m_status = status;
    m_item->m_error = error;
    m_item->m_path = std::move(path);
    m_item->m_duration = duration;
    m_item->m_size = size;
    m_error = std::move(error);
    setStatus(status);
}

void Player::setStatus(PlayerStatus status)
{
    // The item's status is overwritten only while it is still Unknown; loaded and
    // setStatusForTesting write it before this call.
    m_status = status;
    if (m_item && m_item->m_status == PlayerStatus::Unknown)
        m_item->m_status = status;
    // Runs before the callbacks, so observers already see the new running state.
    update();
    // Observers added or removed by a callback take effect from the next change.
    auto observations = m_observations;
    for (auto& o : observations) {
        if (o.keyPath != "status")
            continue;
        // Callbacks run only for observers that are still alive; dead entries are removed after
        // the loop.
        if (auto observer = o.observer.lock())
            o.callback("status", *this);
    }
    std::erase_if(m_observations, [](const Observation& o) { return o.observer.expired(); });
}

void Player::setRate(float rate)
{
    m_rate = rate;
    update();
}

void Player::addObserver(
    const std::shared_ptr<NS::Object>& observer, const std::string& keyPath, ObserverCallback callback)
{
    // A null observer or callback is ignored.
    if (!observer || !callback)
        return;
    // The raw pointer is the key removeObserver matches; the weak pointer tells whether the
    // observer still lives.
    m_observations.push_back({ observer.get(), observer, keyPath, std::move(callback) });
}

void Player::removeObserver(const void* observer, const std::string& keyPath)
{
    // Every entry with this observer and key path goes.
    std::erase_if(m_observations, [&](const Observation& o) { return o.key == observer && o.keyPath == keyPath; });
}

void Player::update()
{
    if (!m_item)
        return;
    // The item runs only with a nonzero rate, a ready status and the end not yet reached.
    bool running = m_rate != 0 && m_status == PlayerStatus::ReadyToPlay && !m_atEnd;
    m_item->setRunning(running);
    // Any pending end timer is dropped on each change, so at most one is armed.
    if (m_endTimer) {
        m_endTimer->invalidate();
        m_endTimer.reset();
    }
    if (!running)
        return;
    // Duration 10 s at position 7.25 s arms a 7250 ms timer; the floor of 0 fires at once when
    // already past.
    double left = std::max(0.0, m_item->m_duration - m_item->position());
    std::weak_ptr<Player> weak = self<Player>();
    m_endTimer = NS::RunLoop::main().scheduleTimer(NS::Duration(std::llround(left * 1000)), false, [weak] {
        if (auto player = weak.lock())
            player->reachedEnd();
    });
}

void Player::reachedEnd()
{
    if (!m_item)
        return;
    m_atEnd = true;
    // Pins the position at the end whether the timer fired early or late.
    m_item->m_anchorPosition = m_item->m_duration;
    switch (m_actionAtEnd) {
    case PlayerActionAtItemEnd::None:
        break; // keeps its rate; a seek goes on playing
    case PlayerActionAtItemEnd::Pause:
    case PlayerActionAtItemEnd::Advance: // no next item: stop
        m_rate = 0;
        break;
    }
    // m_atEnd is set, so this stops the item at the end and arms no timer.
    update();
    // Holds the player while notification observers run, even if one of them drops the last other
    // reference.
    auto keepAlive = self<Player>();
    NS::NotificationCenter::defaultCenter().postNotificationName(PlayerItemDidPlayToEndTimeNotification, m_item);
}

void Player::setStatusForTesting(PlayerStatus status)
{
    if (m_item)
        m_item->m_status = status;
    // Sets the item first, so setStatus does not keep it Unknown.
    setStatus(status);
}

void Player::reachEndForTesting() { reachedEnd(); }

// ---- PlayerLayer ---------------------------------------------------------------------------------------

std::shared_ptr<PlayerLayer> PlayerLayer::playerLayerWithPlayer(std::shared_ptr<Player> player)
{
    auto layer = std::shared_ptr<PlayerLayer>(new PlayerLayer(std::move(player)));
    // A picture set on the movie layer itself is shown whole, letterboxed, like the player's own picture.
    layer->setContentsGravity(ContentsGravity::Letterbox);
    layer->m_picture = CA::Layer::create();
    layer->addSublayer(layer->m_picture);
    std::weak_ptr<PlayerLayer> weak = layer;
    // About 30 refreshes a second; the weak pointer lets the layer go away while the timer is
    // armed.
    layer->m_timer = NS::RunLoop::main().scheduleTimer(NS::Duration(33), true, [weak] {
        if (auto strong = weak.lock())
            strong->refresh();
    });
    return layer;
}

PlayerLayer::~PlayerLayer()
{
    if (m_timer)
        m_timer->invalidate();
}

void PlayerLayer::setFrame(const CG::Rect& frame)
{
    CA::Layer::setFrame(frame);
    // The picture is refitted whenever the layer's frame changes.
    fitPicture();
}

void PlayerLayer::fitPicture()
{
    auto image = m_picture->contents();
    CG::Size area = bounds().size;
    // With no bitmap or an empty area, the picture layer just fills the bounds.
    if (!image || !image->hasBitmap() || area.width <= 0 || area.height <= 0) {
        m_picture->setFrame({ 0, 0, area.width, area.height });
        return;
    }
    // A 1920×1080 image in 400×300: scale = min(0.208, 0.278) = 0.208, giving 400×225 placed 37.5
    // down.
    double scale = std::min(area.width / image->pixelWidth(), area.height / image->pixelHeight());
    double w = image->pixelWidth() * scale, h = image->pixelHeight() * scale;
    m_picture->setFrame({ (area.width - w) / 2, (area.height - h) / 2, w, h });
}

void PlayerLayer::refresh()
{
    auto image = copyCurrentImage();
    // The item gives back the same image while the position is unchanged, so contents change only
    // for a new picture.
    if (image && image != m_picture->contents()) {
        m_picture->setContents(std::move(image));
        fitPicture();
    }
}

CG::ImagePtr PlayerLayer::copyCurrentImage() const
{
    if (!m_player || !m_player->currentItem())
        return nullptr;
    return m_player->currentItem()->copyCurrentImage();
}

} // namespace AV
