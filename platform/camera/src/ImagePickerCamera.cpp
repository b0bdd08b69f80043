/*
 * Lets the image picker use the camera: installImagePickerCamera registers an availability check
 * and a factory that gives each picker its own PickerCamera. attach must come first; it creates a
 * high-quality rear CameraViewController and places its view in the picker at the given frame.
 * Until then, start and stop do nothing and capture reports no image.
 */
#include "Camera/ImagePickerCamera.h"

#include "Camera/CameraViewController.h"

#include <UI/ImagePickerController.h>

namespace Camera {

namespace {

    // One picker screen's camera: the live picture behind the picker's controls, and its captures.
    class PickerCamera final : public UI::ImagePickerCamera {
    public:
        void attach(UI::ViewController& picker, const CG::Rect& frame) override
        {
            m_camera = CameraViewController::create(Quality::High, Position::Rear, false);
            picker.addChildViewController(m_camera);
            picker.view()->insertSubview(m_camera->view(), 0);
            m_camera->view()->setFrame(frame);
            // Called last, after the view is inserted and sized, to finish the add begun by
            // addChildViewController.
            m_camera->didMoveToParentViewController(&picker);
        }
        void start() override
        {
            if (m_camera)
                m_camera->start();
        }
        void stop() override
        {
            if (m_camera)
                m_camera->stop();
        }
        void capture(std::function<void(CG::ImagePtr)> completion) override
        {
            if (!m_camera) {
                // Without attach, the completion still runs, with no image, through dispatchMain.
                NS::dispatchMain([completion] { completion(nullptr); });
                return;
            }
            // An error discards any image, so the caller receives either a usable image or
            // nullptr.
            m_camera->capture(
                [completion](const std::shared_ptr<CameraViewController>&, CG::ImagePtr image, const NS::UserInfo&,
                    const NS::OptionalError& error) { completion(error ? nullptr : std::move(image)); });
        }

    private:
        std::shared_ptr<CameraViewController> m_camera;
    };

} // namespace

void installImagePickerCamera()
{
    UI::ImagePickerController::setCamera(
        [] { return VideoSource::isAvailable(); }, [] { return std::make_shared<PickerCamera>(); });
}

} // namespace Camera
