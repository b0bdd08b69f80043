#pragma once

#include "Camera/CaptureEngine.h"

#include <UI/ImageView.h>
#include <UI/ViewController.h>

namespace Camera {

// The camera as a screen part: a view that shows the live preview filling its frame (aspect fill, clipped),
// over the capture engine. The screen that attaches it drives it alone. Main thread; completions run there too.
class CameraViewController : public UI::ViewController {
public:
    static std::shared_ptr<CameraViewController> create(Quality, Position, bool videoEnabled);
    ~CameraViewController() override;

    // Becomes a child of `parent`; its view is added on top of the parent's view's subviews and takes `frame`.
    void attachToViewController(UI::ViewController& parent, const CG::Rect& frame);

    void start();
    void stop();

    // Once, on the main thread, later.
    using CaptureCompletion = std::function<void(const std::shared_ptr<CameraViewController>& camera,
        CG::ImagePtr image, const NS::UserInfo& metadata, const NS::OptionalError& error)>;
    void capture(CaptureCompletion);

    // The engine's startRecording: why the recording cannot start, nothing when it runs.
    NS::OptionalError startRecording(const NS::URL&);
    // Once, later, on the main thread (once the recording has ended, or at once with an error when none runs).
    using StopRecordingCompletion = std::function<void(const std::shared_ptr<CameraViewController>& camera,
        const std::optional<NS::URL>& url, const NS::OptionalError& error)>;
    void stopRecording(StopRecordingCompletion);

    const std::shared_ptr<CaptureEngine>& engine() const { return m_engine; }
    // The view that shows the preview.
    std::shared_ptr<UI::ImageView> previewView();

    void loadView() override;
    std::string className() const override { return "CameraViewController"; }

protected:
    explicit CameraViewController(std::shared_ptr<CaptureEngine> engine)
        : m_engine(std::move(engine))
    {
    }

private:
    void refreshPreview();
    std::shared_ptr<CaptureEngine> m_engine;
    std::shared_ptr<NS::Timer> m_previewTimer;
};

} // namespace Camera
