// The message queue: which ids may be sent, rendering a message into its
// mail text, and the status of each message.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/config_docs.h"
#include "core/globals.h"
#include "email/email_private.h"
#include "platform/platform.h"

namespace {

constexpr char kNoCopy[] = "NONE";
constexpr char kWakeByte = 1;

// Only the ids are kept: the page may delete or change message elements
// through rdom at any time, so the element is looked up at send time.
std::set<std::string> id_map;
std::deque<email_req_t> req_queue;
size_t queued_bytes = 0;  // the ids and texts of req_queue
std::map<std::string, email_sts_t> rsp_map;

plat_mutex* mutex() {
    static plat_mutex* m = platMutexNew();
    return m;
}

// The message element with this id; the last one when several share it.
Element* findMessage(const std::string& id) {
    if (!emailCfg || !emailCfg->m_root) return nullptr;
    Element* found = nullptr;
    std::vector<Element*> messages;
    emailCfg->m_root->getChildren(messages, "message");
    for (Element* m : messages) {
        const char* mid = m->getChildText("id");
        if (mid && id == mid) found = m;
    }
    return found;
}

// To:, From:, CC: unless "NONE", Subject:, an empty line and the body.
std::string mailText(const char* to, const char* from, const char* cc, const char* subject, const std::string& body) {
    std::string t = std::string("To:") + to + "\n" + "From:" + from + "\n";
    if (cc && std::string(cc) != kNoCopy) t += std::string("CC:") + cc + "\n";
    t += std::string("Subject:") + subject + "\n\n" + body + "\n";
    // The queue's bound counts the bytes of the text, so it holds no more.
    t.shrink_to_fit();
    return t;
}

email_sts_t queueMessage(const std::string& id) {
    PlatLock lock(mutex());
    if (id_map.count(id) == 0) return EMAIL_BAD_ID;
    Element* message = findMessage(id);
    if (!message) return EMAIL_BAD_ID;
    const char* to = message->getChildText("to");
    const char* cc = message->getChildText("cc");
    const char* subject = message->getChildText("subject");
    const char* body = message->getChildText("body");
    const char* from = emailCfg->m_root->getChildText("from");
    if (!to || !from || !subject || !body) return EMAIL_BAD_TAG;
    // A line break in a header would add header lines of its own (a Bcc:
    // the mail client sends to).
    for (const char* header : {to, from, subject, cc})
        if (header && !singleLine(header)) return EMAIL_BAD_TAG;
    std::string rendered;
    if (renderBody(message, body, &rendered) != EMAIL_SUCCESS) return EMAIL_BAD_TAG;
    email_req_t req{id, mailText(to, from, cc, subject, rendered)};
    const size_t bytes = req.id.size() + req.text.size();
    if (req_queue.size() >= kMaxQueuedMessages || bytes > kMaxQueuedBytes - queued_bytes) return EMAIL_FAILURE;
    req_queue.push_back(std::move(req));
    queued_bytes += bytes;
    rsp_map[id] = EMAIL_PENDING;
    return EMAIL_SUCCESS;
}

// Tells whoever holds the other end of standard input (a launcher's
// socket or pipe) that a message is queued. The web thread must never
// wait for that reader, so the byte is dropped when there is no room for
// it. Standard input's file description is shared with whoever started
// the program, so its flags stay as they are: a socket takes the byte
// with MSG_DONTWAIT, a pipe or a terminal through a description of its
// own opened non-blocking. (A poll before a plain write would still block
// when another writer fills the room between the two.) Anything else is
// left alone: a regular file would keep the byte, and a descriptor open
// only for reading takes none.
void signalQueued() {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return;
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return;
    if (S_ISSOCK(st.st_mode)) {
        ssize_t ignored = send(STDIN_FILENO, &kWakeByte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)ignored;
        return;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return;
    int fd = open("/proc/self/fd/0", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t ignored = write(fd, &kWakeByte, 1);
    (void)ignored;
    close(fd);
}

}  // namespace

bool singleLine(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    return true;
}

int email_init() { return 0; }

bool email_valid_id(const std::string& id) {
    PlatLock lock(mutex());
    return id_map.count(id) != 0;
}

void updateMap() {
    PlatLock lock(mutex());
    id_map.clear();
    if (!emailCfg || !emailCfg->m_root) return;
    std::vector<Element*> messages;
    emailCfg->m_root->getChildren(messages, "message");
    for (Element* m : messages) {
        const char* id = m->getChildText("id");
        if (id) id_map.insert(id);
    }
}

email_sts_t email_send_message(const std::string& id) {
    if (!email_valid_id(id)) return EMAIL_BAD_ID;
    if (emulatorMode) return EMAIL_FAILURE;
    email_sts_t sts = queueMessage(id);
    if (sts != EMAIL_SUCCESS) return sts;
    signalQueued();
    return EMAIL_SUCCESS;
}

email_sts_t email_check_result(const std::string& id) {
    if (!email_valid_id(id)) return EMAIL_BAD_ID;
    if (emulatorMode) return EMAIL_FAILURE;
    PlatLock lock(mutex());
    auto it = rsp_map.find(id);
    if (it == rsp_map.end()) return EMAIL_NOT_IN_Q;
    email_sts_t sts = it->second;
    if (sts != EMAIL_PENDING) rsp_map.erase(it);
    return sts;
}

std::deque<email_req_t> email_queue_snapshot() {
    PlatLock lock(mutex());
    return req_queue;
}

void email_reset() {
    PlatLock lock(mutex());
    id_map.clear();
    req_queue.clear();
    queued_bytes = 0;
    rsp_map.clear();
}
