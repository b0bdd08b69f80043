/*
 * Wraps a CaptureEngine in a view controller whose view is a black image view that fills its
 * frame, keeping the picture's proportions and clipping what overflows. start and stop drive the
 * engine and a repeating main-loop timer, at the engine's frame rate, that copies the engine's
 * preview image into that view. The timer holds the controller only weakly and is invalidated on
 * stop and in the destructor. capture and stopRecording wrap the engine's completions so the
 * caller also receives the controller, which each wrapper holds strongly until its completion
 * runs.
 */
#include "Camera/CameraViewController.h"

namespace Camera {

std::shared_ptr<CameraViewController> CameraViewController::create(
    Quality quality, Position position, bool videoEnabled)
{
    return std::shared_ptr<CameraViewController>(
        new CameraViewController(CaptureEngine::create(quality, position, videoEnabled)));
}

CameraViewController::~CameraViewController()
{
    // Invalidating keeps the main loop from firing a timer whose owner is gone.
    if (m_previewTimer)
        m_previewTimer->invalidate();
}

void CameraViewController::loadView()
{
    auto preview = UI::ImageView::create(CG::Rect {});
    preview->setContentMode(UI::ContentMode::ScaleAspectFill);
    preview->setClipsToBounds(true);
    preview->setBackgroundColor(CG::Color::blackColor());
    setView(preview);
}

std::shared_ptr<UI::ImageView> CameraViewController::previewView()
{
    return std::static_pointer_cast<UI::ImageView>(view());
}

void CameraViewController::attachToViewController(UI::ViewController& parent, const CG::Rect& frame)
{
    auto me = self<CameraViewController>();
    // The child is added to the parent before its view joins the parent's view, and
    // didMoveToParentViewController comes last, after the frame is set.
    parent.addChildViewController(me);
    parent.view()->addSubview(view());
    view()->setFrame(frame);
    didMoveToParentViewController(&parent);
}

void CameraViewController::start()
{
    m_engine->start();
    refreshPreview();
    // Without a camera nothing changes: no timer, so an idle screen neither draws nor wakes.
    if (!m_previewTimer && m_engine->hasLivePreview()) {
        // The repeating timer holds the controller weakly, so it never keeps the screen alive.
        std::weak_ptr<CameraViewController> weak = self<CameraViewController>();
        m_previewTimer
            = NS::RunLoop::main().scheduleTimer(NS::Duration(1000 / CaptureEngine::framesPerSecond), true, [weak] {
                  if (auto camera = weak.lock())
                      camera->refreshPreview();
              });
    }
}

void CameraViewController::stop()
{
    m_engine->stop();
    if (m_previewTimer) {
        m_previewTimer->invalidate();
        m_previewTimer.reset();
    }
}

void CameraViewController::refreshPreview()
{
    auto image = m_engine->previewImage();
    // The engine returns the same cached image until a new frame arrives, so comparing pointers
    // skips needless redraws.
    if (image != previewView()->image())
        previewView()->setImage(std::move(image));
}

void CameraViewController::capture(CaptureCompletion completion)
{
    // The strong `me` keeps the controller alive until the engine's completion has run.
    auto me = self<CameraViewController>();
    m_engine->capture([me, completion = std::move(completion)](
                          CG::ImagePtr image, const NS::UserInfo& metadata, const NS::OptionalError& error) {
        // The engine freezes its preview on capture, so the view shows the captured picture before
        // the caller's completion runs.
        me->refreshPreview(); // the held picture
        if (completion)
            completion(me, std::move(image), metadata, error);
    });
}

NS::OptionalError CameraViewController::startRecording(const NS::URL& url) { return m_engine->startRecording(url); }

void CameraViewController::stopRecording(StopRecordingCompletion completion)
{
    auto me = self<CameraViewController>();
    m_engine->stopRecording(
        [me, completion = std::move(completion)](const std::optional<NS::URL>& url, const NS::OptionalError& error) {
            if (completion)
                completion(me, url, error);
        });
}

} // namespace Camera
