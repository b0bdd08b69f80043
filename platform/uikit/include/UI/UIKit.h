#pragma once

#include <CA/Animation.h>
#include <CA/Layer.h>
#include <UI/Appearance.h>
#include <UI/Application.h>
#include <UI/BarButtonItem.h>
#include <UI/ClassRegistry.h>
#include <UI/Control.h>
#include <UI/GestureRecognizer.h>
#include <UI/Keyboard.h>
#include <UI/Outlet.h>
#include <UI/Responder.h>
#include <UI/Screen.h>
#include <UI/View.h>
#include <UI/ViewController.h>
#include <UI/Window.h>
