/*
 * A mail composer screen with To, Subject and body fields, an attachment list, and Cancel and Send
 * buttons that end in one MailComposeResult. Values set before loadView are kept in members and
 * copied into the fields when they are built; after that, the getters read the fields. Send
 * formats the message and writes it to the outbox. When SMTP delivery is not configured it stops
 * there; otherwise it delivers from the outbox while the screen shows busy. Cancel during that
 * delivery withdraws the outbox file and lets the delivery's end decide the result. finish reports
 * once: to the delegate if one is still alive, otherwise by dismissing the screen.
 */
#include "MF/MailComposeViewController.h"

#include "MF/Delivery.h"
#include "MF/Outbox.h"

#include <CG/Image.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <UI/AlertController.h>
#include <UI/ClassRegistry.h>
#include <UI/ImageView.h>
#include <UI/Screen.h>

#include <fmt/format.h>

#include <ctime>

namespace MF {

namespace {

    // The action names registered here are the selectors loadView passes as targets for the
    // buttons and the To field, so both must keep the same spelling.
    UI::ClassRegistration<MailComposeViewController> registration("MFMailComposeViewController", [](auto& c) {
        c.inherits("ViewController")
            .action("cancelPressed:", &MailComposeViewController::cancelPressed)
            .action("sendPressed:", &MailComposeViewController::sendPressed)
            .action("recipientsChanged:", &MailComposeViewController::recipientsChanged);
    });

    constexpr double kRowHeight = 44;
    constexpr double kAttachmentRowHeight = 28;
    const CG::Color kCaptionColor = CG::Color::rgb255(142, 142, 147);
    const CG::Color kSeparatorColor = CG::Color::rgb255(200, 199, 204);

    // Used only for the message's From header. With no mail_from the message still gets a sender,
    // while deliverBySMTP refuses to deliver without one.
    std::string fromAddress(const MailSettings& settings)
    {
        return settings.mailFrom.empty() ? std::string("keepsake@localhost") : settings.mailFrom;
    }

} // namespace

// True when SMTP has a sender to use or messages can at least be queued. outboxWritable creates
// the outbox folder as it checks.
bool MailComposeViewController::canSendMail() { return !MailSettings::current().mailFrom.empty() || outboxWritable(); }

// Joins the addresses with a comma and a blank, the form parseRecipientList splits again. nullopt
// clears the field.
void MailComposeViewController::setToRecipients(std::optional<std::vector<std::string>> recipients)
{
    std::string text;
    for (const auto& recipient : recipients.value_or(std::vector<std::string> {})) {
        if (!text.empty())
            text += ", ";
        text += recipient;
    }
    m_to = text;
    if (m_toField)
        m_toField->setText(m_to);
    refreshSendButton();
}

void MailComposeViewController::setSubject(std::string subject)
{
    m_subject = std::move(subject);
    if (m_subjectField)
        m_subjectField->setText(m_subject);
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML)
{
    m_body = std::move(body);
    m_isHTML = isHTML;
    if (m_bodyView)
        m_bodyView->setText(m_body);
}

// Attachments are laid out once, when the view first appears, so any added after that would never
// show; they are refused instead.
bool MailComposeViewController::addAttachmentData(NS::Data data, std::string mimeType, std::string fileName)
{
    if (m_shown) {
        NS::NSLog("The mail composer is already shown; the attachment " + fileName + " was not added.");
        return false;
    }
    m_attachments.push_back({ std::move(data), std::move(mimeType), std::move(fileName) });
    return true;
}

// Before loadView the fields do not exist and the stored values stand. Once they exist, what the
// user typed wins.
std::string MailComposeViewController::toText() const { return m_toField ? m_toField->text() : m_to; }

// Empty when any entry is not a valid mailbox or no entry is given, because parseRecipientList
// then yields nullopt.
std::vector<std::string> MailComposeViewController::toRecipients() const
{
    return parseRecipientList(toText()).value_or(std::vector<std::string> {});
}

std::string MailComposeViewController::subject() const { return m_subjectField ? m_subjectField->text() : m_subject; }

std::string MailComposeViewController::messageBody() const { return m_bodyView ? m_bodyView->text() : m_body; }

// Uses decimal units, rounded to the nearest KB below a million bytes. 1,500 bytes gives (1500 +
// 500) / 1000 = 2 KB, and 2,500,000 bytes gives 2.5 MB.
std::string MailComposeViewController::sizeText(std::size_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} bytes", bytes);
    if (bytes < 1000 * 1000)
        return fmt::format("{} KB", (bytes + 500) / 1000);
    return fmt::format("{:.1f} MB", bytes / 1e6);
}

void MailComposeViewController::loadView()
{
    auto bounds = UI::Screen::mainScreen().bounds();
    auto root = UI::View::create(bounds);
    root->setBackgroundColor(CG::Color::whiteColor());
    double width = bounds.width();
    double top = UI::Screen::statusBarHeight;

    // The buttons and the To field take the controller as a shared pointer target, so it must
    // already be owned by a shared_ptr when the view loads.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    m_bar = UI::NavigationBar::create({ 0, top, width, 44 });
    m_bar->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth);
    auto item = UI::NavigationItem::create(std::string("New Message"));
    m_cancelButton
        = UI::BarButtonItem::create(std::string("Cancel"), UI::BarButtonItemStyle::Plain, self, "cancelPressed:");
    m_cancelButton->setAccessibilityIdentifier("cancel");
    m_sendButton = UI::BarButtonItem::create(std::string("Send"), UI::BarButtonItemStyle::Done, self, "sendPressed:");
    m_sendButton->setAccessibilityIdentifier("send");
    item->setLeftBarButtonItem(m_cancelButton);
    item->setRightBarButtonItem(m_sendButton);
    m_bar->setItems({ item });
    root->addSubview(m_bar);

    // Rows stack below the bar. Each label takes 70 points at x 16, its field runs from x 86 to 16
    // short of the right edge, and a half-point separator runs along the row's bottom.
    double y = top + 44;
    auto addRow = [&](const std::string& caption, const std::string& identifier) {
        auto label = UI::Label::create({ 16, y, 70, kRowHeight });
        label->setText(caption);
        label->setTextColor(kCaptionColor);
        label->setFont(CG::Font::systemFont(15));
        root->addSubview(label);
        auto field = UI::TextField::create({ 86, y, width - 102, kRowHeight });
        field->setFont(CG::Font::systemFont(15));
        field->setAccessibilityIdentifier(identifier);
        field->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth);
        root->addSubview(field);
        auto line = UI::View::create({ 16, y + kRowHeight - 0.5, width - 16, 0.5 });
        line->setBackgroundColor(kSeparatorColor);
        line->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth);
        root->addSubview(line);
        y += kRowHeight;
        return field;
    };
    m_toField = addRow("To:", "mailTo");
    m_toField->setKeyboardType(UI::KeyboardType::EmailAddress);
    m_toField->setText(m_to);
    m_toField->addTarget(self, "recipientsChanged:", UI::ControlEvents::EditingChanged);
    m_subjectField = addRow("Subject:", "mailSubject");
    m_subjectField->setText(m_subject);

    // The body fills the rest of the screen for now; showAttachments shortens it once the list's
    // height is known.
    m_bodyView = UI::TextView::create({ 12, y + 6, width - 24, bounds.height() - y - 6 });
    m_bodyView->setFont(CG::Font::systemFont(16));
    m_bodyView->setAccessibilityIdentifier("mailBody");
    m_bodyView->setText(m_body);
    m_bodyView->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth | UI::AutoresizingMask::FlexibleHeight);
    root->addSubview(m_bodyView);

    // Zero height at the bottom edge until showAttachments sizes it. The flexible top margin keeps
    // it at the bottom when the screen grows.
    m_attachmentList = UI::View::create({ 0, bounds.height(), width, 0 });
    m_attachmentList->setAccessibilityIdentifier("mailAttachments");
    m_attachmentList->setAutoresizingMask(
        UI::AutoresizingMask::FlexibleWidth | UI::AutoresizingMask::FlexibleTopMargin);
    root->addSubview(m_attachmentList);

    m_spinner = UI::ActivityIndicatorView::create(UI::ActivityIndicatorViewStyle::WhiteLarge);
    m_spinner->setColor(CG::Color::darkGrayColor());
    m_spinner->setHidesWhenStopped(true);
    m_spinner->setFrame({ width / 2 - 20, bounds.height() / 2 - 20, 40, 40 });
    m_spinner->setAccessibilityIdentifier("mailSending");
    root->addSubview(m_spinner);

    setView(root);
    // The To field already holds m_to here, so the Send button's state matches it from the start.
    refreshSendButton();
}

// Only the first appearance lays out attachments and sets m_shown, which from then on refuses new
// attachments.
void MailComposeViewController::viewWillAppear(bool)
{
    if (m_shown)
        return;
    m_shown = true;
    showAttachments();
}

void MailComposeViewController::showAttachments()
{
    auto& list = m_attachmentList;
    // Iterates a copy, since removing a subview changes the list being walked.
    for (auto& subview : std::vector(list->subviews()))
        subview->removeFromSuperview();
    double width = view()->bounds().width();
    // Each row is 28 points, with an 8-point margin above and below. Two attachments give 8 + 56 +
    // 8 = 72 points; none gives 0.
    double height = m_attachments.empty() ? 0 : 8 + kAttachmentRowHeight * m_attachments.size() + 8;
    list->setFrame({ 0, view()->bounds().height() - height, width, height });
    if (m_attachments.empty())
        return;
    auto line = UI::View::create({ 0, 0, width, 0.5 });
    line->setBackgroundColor(kSeparatorColor);
    list->addSubview(line);
    double y = 8;
    auto icon = CG::Image::imageNamed("attachmentIcon");
    for (const auto& attachment : m_attachments) {
        auto iconView = UI::ImageView::create(CG::Rect { 16, y + 4, 20, 20 });
        iconView->setImage(icon);
        list->addSubview(iconView);
        auto name = UI::Label::create({ 42, y, width - 150, kAttachmentRowHeight });
        name->setText(attachment.fileName);
        name->setFont(CG::Font::systemFont(15));
        list->addSubview(name);
        auto size = UI::Label::create({ width - 108, y, 92, kAttachmentRowHeight });
        size->setText(sizeText(attachment.data.length()));
        size->setTextColor(kCaptionColor);
        size->setFont(CG::Font::systemFont(13));
        size->setTextAlignment(CG::TextAlignment::Right);
        list->addSubview(size);
        y += kAttachmentRowHeight;
    }
    auto body = m_bodyView->frame();
    // The body ends where the list begins and never goes below zero height.
    m_bodyView->setFrame({ body.x(), body.y(), body.width(), std::max(0.0, list->frame().y() - body.y()) });
}

void MailComposeViewController::recipientsChanged(NS::Object*) { refreshSendButton(); }

void MailComposeViewController::refreshSendButton()
{
    // Send is enabled only while no delivery runs, the screen has not finished, and the To text
    // parses as at least one valid address.
    if (m_sendButton)
        m_sendButton->setEnabled(!m_sending && !m_finished && parseRecipientList(toText()).has_value());
}

void MailComposeViewController::setBusy(bool busy)
{
    // m_sending is set before refreshSendButton reads it, so Send turns off as the delivery
    // starts.
    m_sending = busy;
    for (auto field : { m_toField, m_subjectField })
        if (field)
            field->setEnabled(!busy);
    if (m_bodyView)
        m_bodyView->setEditable(!busy);
    if (m_spinner) {
        if (busy)
            m_spinner->startAnimating();
        else
            m_spinner->stopAnimating();
    }
    refreshSendButton();
}

void MailComposeViewController::cancelPressed(NS::Object*)
{
    if (m_finished)
        return;
    if (m_sending && m_messagePath) {
        // The teacher stops the sending: the message is taken back unless the server already has it. The end of
        // its delivery tells which, soon: Cancelled when it was not sent, Sent when the server took it first.
        if (m_cancelling)
            return;
        m_cancelling = true;
        if (m_cancelButton)
            m_cancelButton->setEnabled(false);
        withdrawFromOutbox(*m_messagePath);
        return;
    }
    // Outside a delivery, Cancel ends the screen at once with no error.
    finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::sendPressed(NS::Object*)
{
    if (m_sending || m_finished)
        return;
    // The whole To text must parse. A single invalid address stops the send with an alert and
    // leaves the screen open.
    auto recipients = parseRecipientList(toText());
    if (!recipients) {
        auto alert = UI::AlertController::create(std::string("Invalid Address"),
            std::string("Please enter the recipient's e-mail address, like name@example.com."),
            UI::AlertControllerStyle::Alert);
        alert->addAction(UI::AlertAction::create(std::string("OK"), UI::AlertActionStyle::Cancel));
        presentViewController(alert, true);
        return;
    }
    auto settings = MailSettings::current();
    Message message;
    message.from = fromAddress(settings);
    message.to = *recipients;
    message.subject = subject();
    message.body = messageBody();
    message.bodyIsHTML = m_isHTML;
    message.attachments = m_attachments;
    // The date and Message-ID are fixed here. The outbox file written next holds the complete text
    // that every later step uses.
    auto text = formatMessage(message, std::time(nullptr), newMessageId(message.from));
    auto path = writeToOutbox(text);
    // Without an outbox file there is nothing to deliver or withdraw, so the screen fails with a
    // save error instead of trying SMTP directly.
    if (!path) {
        finish(MailComposeResult::Failed,
            NS::Error::make(MailErrorDomain, MailErrorSaveFailed, "The message could not be saved.",
                "The outbox folder cannot be written."));
        return;
    }
    m_messagePath = path;
    // Without SMTP delivery configured, the queued file is the result and is reported as Sent.
    if (!settings.deliversBySMTP()) {
        NS::print("mail queued in the outbox:", *path);
        finish(MailComposeResult::Sent, std::nullopt);
        return;
    }
    setBusy(true);
    // The callback holds a shared pointer to the controller, keeping it alive until the delivery
    // ends.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    deliverFromOutbox(*path, [self](std::optional<NS::Error> error, std::optional<std::string> sent) {
        self->setBusy(false);
        // An error after Cancel means the withdrawal came first. A success after Cancel still ends
        // as Sent, because the server took the message.
        if (error && self->m_cancelling) {
            self->finish(MailComposeResult::Cancelled, std::nullopt);
            return;
        }
        if (error) {
            self->finish(MailComposeResult::Failed, error);
            return;
        }
        // When the file has moved to the sent folder, m_messagePath follows it.
        if (sent)
            self->m_messagePath = sent;
        self->finish(MailComposeResult::Sent, std::nullopt);
    });
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<NS::Error> error)
{
    // Runs at most once, for whichever of Cancel, a failure or the delivery's end comes first.
    if (m_finished)
        return;
    m_finished = true;
    refreshSendButton();
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    // A delegate, while it lives, decides how the screen goes away. Without one, the controller
    // dismisses itself if it was presented.
    if (auto delegate = m_delegate.lock())
        delegate->didFinishWithResult(*this, result, std::move(error));
    else if (presentingViewController())
        dismissViewControllerAnimated(true);
}

} // namespace MF
