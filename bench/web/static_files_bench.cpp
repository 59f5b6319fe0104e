// Static files of the real program against one nginx worker on the same
// files with the same login, side by side in one run: wrk with the same
// threads, connections and duration against each, for a small page and a
// 100 KB file; prints the requests per second of both and their ratio.
// The machine is shared, so the pairs run in several rounds, each pair
// back to back, and the medians are printed. Without nginx on the machine
// the comparison is skipped.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/support/test_support.h"
#include "../../tests/web/web_process.h"

namespace {

const char kAuthHeader[] = "Authorization: Basic b3duZXI6c2VjcmV0";  // owner:secret
const char kNginx[] = "/usr/sbin/nginx";
const char kWrkThreads[] = "-t2";
const char kWrkConnections[] = "-c16";
const char kWrkDuration[] = "-d5s";
constexpr int kRounds = 3;
constexpr int kWrkTimeoutMs = 60000;
constexpr int kStartWaitMs = 10000;

struct StaticFile {
    const char* label;
    const char* url;  // under html/ of the working folder, for both servers
    size_t size;
};

const StaticFile kFiles[] = {
    {"small (1 KB)", "/small.html", 1024},
    {"100 KB", "/static100k.bin", 100 * 1024},
};

// One worker on a loopback port, everything it writes in its own folder,
// basic authentication against a plain-text user file so no request pays
// for a password hash.
std::string nginxConfig(const std::string& dir, const std::string& root, int port) {
    std::string user = geteuid() == 0 ? "user root;\n" : "";
    return user + "worker_processes 1;\ndaemon off;\nmaster_process on;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
           "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n" +
           "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n" +
           "  default_type application/octet-stream;\n  client_body_temp_path " + dir + "/body;\n" +
           "  proxy_temp_path " + dir + "/proxy;\n  fastcgi_temp_path " + dir + "/fastcgi;\n" + "  uwsgi_temp_path " +
           dir + "/uwsgi;\n  scgi_temp_path " + dir + "/scgi;\n" +
           "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root + ";\n" +
           "    auth_basic \"Brevkit\";\n    auth_basic_user_file " + dir + "/users;\n  }\n}\n";
}

class Nginx {
public:
    Nginx(const std::string& root) : m_port(qxtest::freePort()) {
        qxtest::writeFile(m_dir / "users", "owner:{PLAIN}secret\n");
        qxtest::writeFile(m_dir / "nginx.conf", nginxConfig(m_dir.path(), root, m_port));
        m_proc = std::make_unique<qxtest::Process>(
            std::vector<std::string>{kNginx, "-p", m_dir.path(), "-e", m_dir / "error.log", "-c", m_dir / "nginx.conf"},
            m_dir.path());
    }
    // The master passes the stop on to its worker.
    ~Nginx() {
        if (m_proc->running()) kill(m_proc->pid(), SIGTERM);
        m_proc->wait(kStartWaitMs);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string errors() const { return qxtest::readFile(m_dir / "error.log"); }

private:
    qxtest::TempDir m_dir;
    int m_port;
    std::unique_ptr<qxtest::Process> m_proc;
};

// The status line and body the server gives for the URL, as "200 <bytes>".
std::string fetch(const std::string& url) {
    qxtest::RunResult r = qxtest::run({"curl", "-s", "-o", "-", "-w", " %{http_code}", "-u", "owner:secret", url}, ".");
    return r.out;
}

double numberAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Requests per second of wrk against the URL; -1 when any request failed.
double requestsPerSecond(const std::string& url) {
    qxtest::RunResult r =
        qxtest::run({"wrk", kWrkThreads, kWrkConnections, kWrkDuration, "-H", kAuthHeader, url}, ".", kWrkTimeoutMs);
    if (r.exitCode != 0 || r.out.find("Non-2xx") != std::string::npos ||
        r.out.find("Socket errors") != std::string::npos) {
        std::fprintf(stderr, "wrk %s:\n%s%s\n", url.c_str(), r.out.c_str(), r.err.c_str());
        return -1.0;
    }
    return numberAfter(r.out, "Requests/sec:");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool nginxInstalled() { return access(kNginx, X_OK) == 0; }

}  // namespace

int main() {
    qxweb::WebController web;
    for (const StaticFile& f : kFiles) {
        std::string data(f.size, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        qxtest::writeFile(web / (std::string("html") + f.url), data);
    }
    if (!web.start()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::unique_ptr<Nginx> nginx;
    if (nginxInstalled()) {
        nginx = std::make_unique<Nginx>(web / "html");
        bool up = qxtest::waitFor(kStartWaitMs, [&] { return fetch(nginx->url(kFiles[0].url)).size() > 4; });
        for (const StaticFile& f : kFiles)
            if (up && fetch(nginx->url(f.url)) != fetch(web.url(f.url))) {
                std::fprintf(stderr, "nginx and the program differ on %s\n", f.url);
                up = false;
            }
        if (!up) {
            std::fprintf(stderr, "nginx did not serve the files:\n%s\n", nginx->errors().c_str());
            return 1;
        }
    } else {
        std::printf("nginx not installed (%s): the comparison is skipped\n", kNginx);
    }
    std::printf("wrk %s %s %s, one nginx worker, median of %d rounds\n%-14s %14s %14s %8s\n", kWrkThreads,
                kWrkConnections, kWrkDuration, kRounds, "static file", "program req/s", "nginx req/s", "ratio");
    bool failed = false;
    for (const StaticFile& f : kFiles) {
        std::vector<double> ours, theirs, ratios;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(requestsPerSecond(web.url(f.url)));
            if (nginx) theirs.push_back(requestsPerSecond(nginx->url(f.url)));
            if (nginx) ratios.push_back(ours.back() / theirs.back());
        }
        failed = failed || *std::min_element(ours.begin(), ours.end()) < 0 ||
                 (nginx && *std::min_element(theirs.begin(), theirs.end()) < 0);
        if (nginx && !failed)
            std::printf("%-14s %14.0f %14.0f %8.2f\n", f.label, median(ours), median(theirs), median(ratios));
        else
            std::printf("%-14s %14.0f %14s %8s\n", f.label, median(ours), "-", "-");
    }
    return failed ? 1 : 0;
}
