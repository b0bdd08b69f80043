#pragma once

// A storyboard segue (identifier, source, destination, kind) is declared with the view controller, which
// performs and prepares for it; storyboards make them (see Storyboard.h).
#include <UI/ViewController.h>
