#pragma once

#include <MF/Message.h>
#include <NS/Error.h>
#include <UI/ActivityIndicatorView.h>
#include <UI/BarButtonItem.h>
#include <UI/Label.h>
#include <UI/NavigationBar.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/ViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MF {

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // mailComposeController:didFinishWithResult:error:. Called once per composer, on the main thread. The
    // delegate dismisses the composer.
    virtual void didFinishWithResult(MailComposeViewController&, MailComposeResult, std::optional<NS::Error>) = 0;
};

// The mail composer: a screen presented modally that shows To, Subject, the body and the attachments with
// their names and sizes. The teacher edits recipient, subject and body, then sends or cancels.
//
// Send writes the message (see formatMessage) into <home>/outbox (0600). When smtp_url is set it is then
// delivered over SMTP on a background thread while the screen shows a busy state, and moved to <home>/sent;
// a failed delivery reports Failed and leaves the message in the outbox. Cancel while it is being sent takes the
// message back (MF::withdrawFromOutbox) and reports, once its delivery has stopped (within about a second),
// Cancelled, or Sent when the server had already taken the message. Without SMTP settings the message
// stays queued in the outbox and the result is Sent. Attachments are accepted only before the composer is
// first shown, as with the platform's composer; later ones are refused.
class MailComposeViewController : public UI::ViewController {
public:
    static std::shared_ptr<MailComposeViewController> create()
    {
        return std::shared_ptr<MailComposeViewController>(new MailComposeViewController);
    }

    // True when a sender address is configured or the outbox can be written.
    static bool canSendMail();

    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return m_delegate.lock(); }
    void setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& delegate)
    {
        m_delegate = delegate;
    }

    void setToRecipients(std::optional<std::vector<std::string>> recipients);
    void setSubject(std::string subject);
    // setMessageBody:isHTML:
    void setMessageBody(std::string body, bool isHTML);
    // addAttachmentData:mimeType:fileName:. False (and nothing added) once the composer has been shown.
    bool addAttachmentData(NS::Data data, std::string mimeType, std::string fileName);

    // What the composer holds now (the fields' text once the view is loaded).
    std::vector<std::string> toRecipients() const;
    std::string toText() const;
    std::string subject() const;
    std::string messageBody() const;
    bool isHTML() const { return m_isHTML; }
    const std::vector<Attachment>& attachments() const { return m_attachments; }
    bool hasBeenShown() const { return m_shown; }
    bool isSending() const { return m_sending; }
    // The message file written by the last Send (in outbox/ or, once delivered, in sent/).
    const std::optional<std::string>& messagePath() const { return m_messagePath; }

    void cancelPressed(NS::Object* sender);
    void sendPressed(NS::Object* sender);
    void recipientsChanged(NS::Object* sender);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // "1.2 MB", "340 KB", "12 bytes".
    static std::string sizeText(std::size_t bytes);

protected:
    MailComposeViewController() = default;

private:
    void finish(MailComposeResult, std::optional<NS::Error>);
    void showAttachments();
    void setBusy(bool busy);
    void refreshSendButton();

    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::string m_to;
    std::string m_subject;
    std::string m_body;
    bool m_isHTML { false };
    std::vector<Attachment> m_attachments;
    bool m_shown { false };
    bool m_sending { false };
    bool m_finished { false };
    bool m_cancelling { false }; // Cancel was pressed while the message was being sent
    std::optional<std::string> m_messagePath;

    std::shared_ptr<UI::NavigationBar> m_bar;
    std::shared_ptr<UI::BarButtonItem> m_cancelButton;
    std::shared_ptr<UI::BarButtonItem> m_sendButton;
    std::shared_ptr<UI::TextField> m_toField;
    std::shared_ptr<UI::TextField> m_subjectField;
    std::shared_ptr<UI::TextView> m_bodyView;
    std::shared_ptr<UI::View> m_attachmentList;
    std::shared_ptr<UI::ActivityIndicatorView> m_spinner;
};

} // namespace MF
