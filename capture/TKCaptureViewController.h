#pragma once

#include <UI/ViewController.h>

#include <memory>

// The camera screen: the first scene of the storyboard "Main", inside its navigation controller.
class TKCaptureViewController : public UI::ViewController {
public:
    static std::shared_ptr<TKCaptureViewController> create()
    {
        return std::shared_ptr<TKCaptureViewController>(new TKCaptureViewController);
    }

protected:
    TKCaptureViewController() = default;
};
