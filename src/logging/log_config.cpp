// log_init: reads logs/log_cfg.xml and sets up the system log and the
// named logs.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "logging/log_private.h"
#include "xml/xml.h"

namespace {

const char kLogFolder[] = "logs/";

int file_size = 0;
int bkp_qty = 0;

// As atoi reads it, without atoi's undefined overflow: clamped to int.
int config_int(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Logs stay open until the process ends.
void open_log(int instance, const std::string& name, const log_format_t& format) {
    auto* app = new log_appender_t;
    log_appender_setup(*app, kLogFolder + name, format, file_size, bkp_qty);
    log_install(instance, app);
}

bool csv_name(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".csv") == 0;
}

// Missing elements and elements without text read as an empty text.
std::string child_text(Element* root, const char* name) {
    const char* text = root->getChildText(name);
    return text ? text : "";
}

// The names of the log elements that may be used, in document order; the
// others are noted in the system log and skipped.
std::vector<std::string> usable_names(Element* root) {
    std::vector<Element*> elements;
    root->getChildren(elements, "log");
    std::vector<std::string> names;
    for (Element* e : elements) {
        const char* text = e->getText();
        std::string name = text ? text : "";
        const char* why = log_name_refusal(name, names, bkp_qty);
        if (!why) {
            names.push_back(name);
            continue;
        }
        std::string note = "Refused log file name: \"" + name + "\" (" + why + ")";
        LOG_WRITE(0, LOG_ERROR, note.c_str());
    }
    return names;
}

// Noted once, in the system log, which is open by then.
void note_clamped_bkp_qty(int configured) {
    std::string note = "bkp_qty " + std::to_string(configured) + " is more than " + std::to_string(kMaxBkpQty) + ": " +
                       std::to_string(kMaxBkpQty) + " files are kept per log";
    LOG_WRITE(0, LOG_WARN, note.c_str());
}

int init_from(Element* root) {
    file_size = config_int(child_text(root, "file_size"));
    int configured = config_int(child_text(root, "bkp_qty"));
    bkp_qty = std::min(configured, kMaxBkpQty);
    open_log(0, kSystemLogName, log_text_format);
    if (configured > kMaxBkpQty) note_clamped_bkp_qty(configured);

    std::vector<std::string> names = usable_names(root);
    if (names.size() > static_cast<size_t>(kMaxNamedLogs)) {
        LOG_WRITE(0, LOG_INFO, "Too many log files (more than 10)");
        return -1;
    }
    log_names = names;
    for (size_t i = 0; i < names.size(); ++i) {
        int instance = static_cast<int>(i) + 1;
        const std::string& name = names[i];
        open_log(instance, name, csv_name(name) ? log_csv_format : log_text_format);
        std::string session = "***" + name + ": New Log File Session***";
        LOG_WRITE(instance, LOG_INFO, session.c_str());
    }
    return 0;
}

}  // namespace

int log_init() {
    log_stdout_setup();
    Document cfg("logs/log_cfg.xml");
    if (!cfg.m_valid || !cfg.m_root) return -1;
    return init_from(cfg.m_root);
}
