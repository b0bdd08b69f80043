// The moment screen's e-mail to the child's parents: the parents' address is checked, the mail set-up
// is checked, then both files are downloaded and converted to what their names say, and only then is the
// composer shown with everything attached.
#include "students/TKMomentViewController.h"

#include <AV/AudioTranscode.h>
#include <MF/Message.h>
#include <NS/EmailAddress.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <UI/AlertController.h>

#include <memory>

namespace {

const char* const kSubject = "Keepsake Moment For Your Child";
const char* const kDefaultBody = "Check out what your child did in class!";
const char* const kAlertTitle = "Could Not Send Email";
const char* const kNoAddressMessage = "No email assigned to current student's parents.";
const char* const kCannotSendMessage
    = "Your device could not send e-mail.  Please check e-mail configuration and try again.";

void showAlert(const char* title, const char* message)
{
    UI::AlertView::create(std::string(title), std::string(message), nullptr, std::string("OK"))->show();
}

// The one "parentEmail" value as a recipient: "" (the teacher fills it in), or one mailbox. A value that
// is not text, or not such an address, counts as no address at all.
std::optional<std::string> parentAddress(const std::shared_ptr<Student>& student)
{
    if (!student)
        return std::nullopt;
    auto value = student->objectForKey("parentEmail");
    if (!value || !value->stringValue())
        return std::nullopt;
    const auto& text = *value->stringValue();
    if (!text.empty() && !NS::isValidMailbox(text))
        return std::nullopt;
    return text;
}

// What the two downloads brought, and what is attached after conversion.
struct MailParts {
    bool video { false };
    int pending { 2 };
    std::optional<NS::Data> media;
    std::optional<NS::Data> voice;
    std::vector<MF::Attachment> attachments;
    std::vector<std::string> leftOut;
};

// Runs off the main thread: the photo becomes a real PNG, the movie goes as it is stored (QuickTime), the voice
// note becomes a real MP3. What cannot be converted is left out and named.
void convert(MailParts& parts)
{
    if (parts.media) {
        if (parts.video) {
            parts.attachments.push_back({ *parts.media, "video/quicktime", "moment.mov" });
        } else {
            auto image = CG::Image::imageWithData(*parts.media);
            auto png = image ? image->PNGRepresentation() : std::nullopt;
            if (png)
                parts.attachments.push_back({ *png, "image/png", "moment.png" });
            else
                parts.leftOut.push_back("the photo");
        }
    }
    if (parts.voice) {
        if (auto mp3 = AV::transcodeToMP3(*parts.voice))
            parts.attachments.push_back({ *mp3, "audio/mp3", "momentRecording.mp3" });
        else {
            NS::NSLog("The voice note could not be converted to MP3: " + mp3.error()->localizedDescription);
            parts.leftOut.push_back("the voice note");
        }
    }
}

} // namespace

void TKMomentViewController::sendMomentPressed(NS::Object* sender)
{
    if (m_preparingMail)
        return;
    if (!parentAddress(student)) {
        showAlert(kAlertTitle, kNoAddressMessage);
        return;
    }
    // Checked before anything is downloaded: without a way to send, nothing is fetched.
    if (!MF::MailComposeViewController::canSendMail()) {
        showSendMailErrorAlert();
        return;
    }
    m_preparingMail = true;
    if (auto* control = dynamic_cast<UI::Control*>(sender)) {
        control->setEnabled(false);
        m_mailButton = std::static_pointer_cast<UI::Control>(control->shared_from_this());
    }
    if (!m_mailSpinner) {
        m_mailSpinner = UI::ActivityIndicatorView::create(UI::ActivityIndicatorViewStyle::WhiteLarge);
        m_mailSpinner->setHidesWhenStopped(true);
        m_mailSpinner->setAccessibilityIdentifier("preparingMail");
    }
    auto bounds = view()->bounds();
    m_mailSpinner->setFrame({ bounds.midX() - 20, bounds.midY() - 20, 40, 40 });
    view()->addSubview(m_mailSpinner);
    m_mailSpinner->startAnimating();
    configuredMailComposeViewController();
}

std::shared_ptr<MF::MailComposeViewController> TKMomentViewController::configuredMailComposeViewController()
{
    auto composer = MF::MailComposeViewController::create();
    auto screen = std::static_pointer_cast<TKMomentViewController>(shared_from_this());
    composer->setMailComposeDelegate(screen);
    auto address = parentAddress(student).value_or("");
    composer->setToRecipients(address.empty() ? std::vector<std::string> {} : std::vector<std::string> { address });
    composer->setSubject(kSubject);
    std::string body = kDefaultBody;
    if (moment) {
        if (auto notes = moment->objectForKey("notes"); notes && notes->stringValue() && !notes->stringValue()->empty())
            body = *notes->stringValue();
    }

    auto parts = std::make_shared<MailParts>();
    parts->video = moment && moment->isVideo();
    // Both callbacks come once, on the main thread; the second to arrive converts and shows the composer.
    auto arrived = [screen, composer, parts, body]() {
        if (--parts->pending > 0)
            return;
        NS::dispatchBackground([screen, composer, parts, body] {
            convert(*parts);
            NS::dispatchMain([screen, composer, parts, body] {
                auto text = body;
                if (!parts->leftOut.empty()) {
                    std::string what = parts->leftOut[0];
                    if (parts->leftOut.size() > 1)
                        what += " and " + parts->leftOut[1];
                    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
                    text += "\n\n" + what + " could not be attached.";
                }
                composer->setMessageBody(text, false);
                for (auto& attachment : parts->attachments)
                    composer->addAttachmentData(attachment.data, attachment.mimeType, attachment.fileName);
                screen->finishMailPreparation(composer);
            });
        });
    };
    if (moment) {
        moment->getFileNamed("momentData", [parts, arrived](std::optional<NS::Data> data) {
            parts->media = std::move(data);
            arrived();
        });
        moment->getFileNamed("voiceData", [parts, arrived](std::optional<NS::Data> data) {
            parts->voice = std::move(data);
            arrived();
        });
    } else {
        parts->pending = 1;
        arrived();
    }
    composer->setMessageBody(body, false);
    NS::print("bye");
    return composer;
}

void TKMomentViewController::finishMailPreparation(const std::shared_ptr<MF::MailComposeViewController>& composer)
{
    m_preparingMail = false;
    if (m_mailSpinner) {
        m_mailSpinner->stopAnimating();
        m_mailSpinner->removeFromSuperview();
    }
    if (auto button = m_mailButton.lock())
        button->setEnabled(true);
    m_mailButton.reset();
    // The teacher may have left the moment meanwhile; the mail is then not shown over another screen.
    if (!isInWindowHierarchy() || presentedViewController())
        return;
    presentViewController(composer, true);
}

void TKMomentViewController::showSendMailErrorAlert() { showAlert(kAlertTitle, kCannotSendMessage); }

void TKMomentViewController::didFinishWithResult(
    MF::MailComposeViewController& composer, MF::MailComposeResult, std::optional<NS::Error>)
{
    composer.dismissViewControllerAnimated(true);
}
