#pragma once

#include "model/MomentMediaFixture.h"

#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"

#include <Testing/Driver.h>
#include <UI/NavigationController.h>
#include <UI/ViewController.h>
#include <UI/Window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A signed-in teacher, records made through the model, and a window of the screen's size to show the browsing
// screens in, driven as a teacher uses them.
class BrowsingTest : public MomentMediaTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct MomentSample {
        std::optional<std::string> notes;
        std::vector<std::string> categories;
        bool voice { false };
        bool video { false };
        std::uint8_t shade { 120 };
        int width { 40 }, height { 30 }; // of the photo
    };
    // A saved child of the teacher.
    std::shared_ptr<Student> addStudent(
        const std::string& firstName, const std::string& lastName = "Doe", const CG::ImagePtr& photo = nullptr);
    // A saved moment of `student`, or an untagged one without a student. Moments made later are newer.
    std::shared_ptr<Moment> addMoment(const std::shared_ptr<Student>& student, const MomentSample& sample);
    // Starts over as the program does at its next launch: every record is forgotten and read again from the
    // stores, so nothing is cached in memory and every picture is downloaded again.
    void relaunch();
    // The teacher's children, and a child's moments (by its id), as the screens load them.
    std::vector<std::shared_ptr<Student>> loadStudents();
    std::vector<std::shared_ptr<Moment>> loadMoments(const std::shared_ptr<Student>& student);
    // A picture of one colour.
    static CG::ImagePtr picture(
        std::uint8_t red, std::uint8_t green, std::uint8_t blue, int width = 40, int height = 30);
    // A short sound as WAV bytes.
    static NS::Data voiceBytes();
    // The picture of `moment` kept for `pixelSize` by an earlier ask at that size (a row's, say); nothing, and a
    // failure, when none is kept.
    static CG::ImagePtr keptPicture(Moment& moment, CG::Size pixelSize);

    // Shows `root` at the bottom of a navigation stack in the window.
    std::shared_ptr<UI::NavigationController> show(const std::shared_ptr<UI::ViewController>& root);
    // A new instance of the scene with this storyboard identifier of "Main".
    static std::shared_ptr<UI::ViewController> scene(const std::string& identifier);
    void settle();
    // The window compared with the reference picture `name` beside the tests.
    void expectSnapshot(const std::string& name);

    std::shared_ptr<User> user;
    std::shared_ptr<UI::Window> window;
    std::unique_ptr<Testing::Driver> driver;
};
