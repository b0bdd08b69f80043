#pragma once

#include "AV/Asset.h"
#include "AV/MovieWriter.h"
#include "AV/Time.h"

#include <CA/Layer.h>
#include <CG/Geometry.h>
#include <CG/Image.h>
#include <NS/RunLoop.h>

#include <functional>
#include <vector>

namespace AV {

class Player;

enum class PlayerStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class PlayerActionAtItemEnd { Advance = 0, Pause = 1, None = 2 };

// Posted on the main thread when an item has played to its end; the notification's object is the item.
inline constexpr const char* PlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";

// A movie as a player plays it: its status and its time. Main thread only.
class PlayerItem : public NS::Object {
public:
    static std::shared_ptr<PlayerItem> create(std::shared_ptr<Asset>);
    ~PlayerItem() override;

    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    PlayerStatus status() const { return m_status; }
    const NS::OptionalError& error() const { return m_error; }
    double duration() const { return m_duration; } // seconds; 0 until ready
    CG::Size presentationSize() const { return m_size; } // upright, in pixels
    Time currentTime() const;
    // Goes to `time` (clamped to the movie); a playing player goes on from there.
    void seekToTime(Time);
    // The picture shown at the current time, for drawing; nothing before the item is ready.
    CG::ImagePtr copyCurrentImage();

protected:
    explicit PlayerItem(std::shared_ptr<Asset> asset)
        : m_asset(std::move(asset))
    {
    }

private:
    friend class Player;
    double position() const;
    void setRunning(bool running);

    std::shared_ptr<Asset> m_asset;
    std::weak_ptr<Player> m_player;
    PlayerStatus m_status { PlayerStatus::Unknown };
    NS::OptionalError m_error;
    std::string m_path;
    double m_duration { 0 };
    CG::Size m_size;
    bool m_running { false };
    double m_anchorPosition { 0 };
    NS::TimePoint m_anchorClock {};
    std::unique_ptr<MovieReader> m_reader;
    double m_readerPosition { -1 };
    CG::ImagePtr m_image;
};

// Plays one item. Loading happens on a background thread; status changes reach observers on the main
// thread. Time runs on the main loop's clock; the sound goes to a silent output (mute is kept as state).
class Player : public NS::Object {
public:
    // initWithURL:
    static std::shared_ptr<Player> create(const NS::URL&);
    static std::shared_ptr<Player> playerWithURL(const NS::URL& url) { return create(url); }
    static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem>);
    ~Player() override;

    const std::shared_ptr<PlayerItem>& currentItem() const { return m_item; }
    PlayerStatus status() const { return m_status; }
    const NS::OptionalError& error() const { return m_error; }

    void play() { setRate(1); }
    void pause() { setRate(0); }
    float rate() const { return m_rate; }
    void setRate(float rate);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted) { m_muted = muted; }
    PlayerActionAtItemEnd actionAtItemEnd() const { return m_actionAtEnd; }
    void setActionAtItemEnd(PlayerActionAtItemEnd action) { m_actionAtEnd = action; }

    // Observation of "status" (the only key path observed). The callback runs on the main thread while the
    // observer lives; removing an observation that is not there does nothing.
    using ObserverCallback = std::function<void(const std::string& keyPath, Player&)>;
    void addObserver(const std::shared_ptr<NS::Object>& observer, const std::string& keyPath, ObserverCallback);
    void removeObserver(const void* observer, const std::string& keyPath);

    // Tests: force a status (observers are told), or make the item reach its end now.
    void setStatusForTesting(PlayerStatus);
    void reachEndForTesting();

protected:
    explicit Player(std::shared_ptr<PlayerItem> item)
        : m_item(std::move(item))
    {
    }

private:
    friend class PlayerItem;
    void startLoading();
    void loaded(PlayerStatus, NS::OptionalError, std::string path, double duration, CG::Size size);
    void setStatus(PlayerStatus);
    void update(); // (re)starts or stops the item's clock and the end timer
    void reachedEnd();

    struct Observation {
        const void* key;
        std::weak_ptr<NS::Object> observer;
        std::string keyPath;
        ObserverCallback callback;
    };

    std::shared_ptr<PlayerItem> m_item;
    PlayerStatus m_status { PlayerStatus::Unknown };
    NS::OptionalError m_error;
    float m_rate { 0 };
    bool m_muted { false };
    PlayerActionAtItemEnd m_actionAtEnd { PlayerActionAtItemEnd::Pause };
    bool m_atEnd { false };
    std::vector<Observation> m_observations;
    std::shared_ptr<NS::Timer> m_endTimer;
};

// The layer that shows a player's picture: the picture keeps its shape and is centred in the layer's bounds
// (the rest stays clear), drawn by a sublayer whose contents follow the player's current picture (refreshed
// 30 times a second on the main loop while the layer lives).
class PlayerLayer : public CA::Layer {
public:
    // playerLayerWithPlayer:
    static std::shared_ptr<PlayerLayer> playerLayerWithPlayer(std::shared_ptr<Player>);
    ~PlayerLayer() override;

    const std::shared_ptr<Player>& player() const { return m_player; }
    // The player's current picture.
    CG::ImagePtr copyCurrentImage() const;
    // The sublayer that shows it.
    const std::shared_ptr<CA::Layer>& pictureLayer() const { return m_picture; }
    void setFrame(const CG::Rect&) override;
    std::string className() const override { return "PlayerLayer"; }

protected:
    explicit PlayerLayer(std::shared_ptr<Player> player)
        : m_player(std::move(player))
    {
    }

private:
    void refresh();
    void fitPicture();
    std::shared_ptr<Player> m_player;
    std::shared_ptr<CA::Layer> m_picture;
    std::shared_ptr<NS::Timer> m_timer;
};

} // namespace AV
