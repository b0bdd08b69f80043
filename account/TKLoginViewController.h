#pragma once

#include <UI/ViewController.h>

#include <memory>

// The login screen. The storyboard "Main" holds its scene under the identifier "TKLoginViewController"; start-up
// makes it the window's root when nobody is logged in.
class TKLoginViewController : public UI::ViewController {
public:
    static std::shared_ptr<TKLoginViewController> create()
    {
        return std::shared_ptr<TKLoginViewController>(new TKLoginViewController);
    }

protected:
    TKLoginViewController() = default;
};
