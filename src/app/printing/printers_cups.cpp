// The only place that talks to CUPS: lpstat, lpoptions, lpadmin, lp and cupsctl, and the
// parsing of what they print.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "i18n.h"
#include "printing.h"
#include "process.h"
#include "text.h"

namespace vd::app {

using i18n::T;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLpstat = "lpstat";
constexpr const char* kLpoptions = "lpoptions";
constexpr const char* kLpadmin = "lpadmin";
constexpr const char* kLp = "lp";
constexpr const char* kEnvTmpDir = "TMPDIR";
constexpr const char* kDefaultTmpDir = "/tmp";
constexpr const char* kGenericPPD = "drv:///sample.drv/generic.ppd";
constexpr auto kListLimit = 8s;
constexpr auto kOptionsLimit = 5s;
constexpr auto kAdminLimit = 30s;
constexpr auto kDefaultLimit = 10s;
constexpr auto kPrintLimit = 20s;
constexpr auto kShareLimit = 20s;
constexpr auto kDriverWait = 15s;
constexpr auto kDriverPoll = 250ms;
constexpr std::size_t kOptionsInFlight = 8;

constexpr std::array<std::string_view, 7> kVirtualWords = {"pdf",  "xps",     "onenote",           "fax",
                                                           "팩스", "send to", "microsoft print to"};
constexpr std::array<std::string_view, 6> kNetworkSchemes = {"ipp", "dnssd", "socket", "lpd", "smb", "http"};
// What lpadmin leaves behind when "-m everywhere" could not reach the printer: a queue
// without a driver, which prints nothing.
constexpr std::array<std::string_view, 2> kRawModels = {"local raw printer", "raw queue"};

std::string optionOr(const std::map<std::string, std::string>& opts, const std::string& key) {
    auto it = opts.find(key);
    return it == opts.end() ? std::string() : it->second;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string errText(const CmdResult& r) { return r.error ? r.error->message() : std::string(); }

// The scheduler's own answer to whether it runs; lpstat -r needs no destination.
bool schedulerStopped() {
    CmdResult r = runCmd(kOptionsLimit, kLpstat, {"-r"});
    std::string text = toLowerAscii(r.out + "\n" + r.errOut);
    return contains(text, "not running") || (!r.ok() && contains(text, "connect"));
}

Error notRunning() { return Error::msg("인쇄 서비스(CUPS)가 실행되고 있지 않습니다."); }

// The queue's make and model as CUPS reports it now; none when it cannot be read.
std::optional<std::string> queueModel(const std::string& name) {
    CmdResult r = runCmd(kOptionsLimit, kLpoptions, {"-p", name});
    if (!r.ok()) return std::nullopt;
    return optionOr(parseLpoptions(r.out), "printer-make-and-model");
}

bool rawModel(std::string_view model) {
    std::string m = toLowerAscii(trimSpace(model));
    return m.empty() || std::any_of(kRawModels.begin(), kRawModels.end(), [&](std::string_view w) { return m == w; });
}

// The scheduler builds a driverless queue's driver after lpadmin has returned, asking the
// printer for its capabilities; until then, and for good when the printer never answers,
// the queue is raw. True once it has a driver (or when the queue cannot be read at all).
bool driverArrived(const std::string& name) {
    auto until = std::chrono::steady_clock::now() + kDriverWait;
    for (;;) {
        auto model = queueModel(name);
        if (!model || !rawModel(*model)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kDriverPoll);
    }
}

}  // namespace

std::map<std::string, std::string> parseLpoptions(std::string_view s) {
    std::map<std::string, std::string> out;
    std::size_t i = 0, n = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n) {
        while (i < n && blank(s[i])) ++i;
        if (i >= n) break;
        std::size_t start = i;
        while (i < n && !blank(s[i]) && s[i] != '=') ++i;
        std::string name(s.substr(start, i - start));
        std::string value;
        if (i < n && s[i] == '=') {
            ++i;
            char quote = 0;
            while (i < n) {
                char c = s[i];
                if (quote == 0 && blank(c)) break;
                if (quote != 0 && c == quote) {
                    quote = 0;
                    ++i;
                } else if (quote == 0 && (c == '\'' || c == '"')) {
                    quote = c;
                    ++i;
                } else if (c == '\\' && i + 1 < n) {
                    value += s[i + 1];
                    i += 2;
                } else {
                    value += c;
                    ++i;
                }
            }
        }
        out[name] = std::move(value);
    }
    return out;
}

bool isVirtualPrinterName(std::string_view name, std::string_view model) {
    std::string text = toLowerAscii(std::string(name) + " " + std::string(model));
    return std::any_of(kVirtualWords.begin(), kVirtualWords.end(),
                       [&](std::string_view w) { return contains(text, w); });
}

Printer printerFromOptions(const std::string& name, const std::map<std::string, std::string>& opts,
                           const std::string& defaultName) {
    Printer p;
    p.name = name;
    p.display = optionOr(opts, "printer-info");
    if (p.display.empty()) {
        p.display = name;
        std::replace(p.display.begin(), p.display.end(), '_', ' ');
    }
    p.model = optionOr(opts, "printer-make-and-model");
    p.location = optionOr(opts, "printer-location");
    p.uri = optionOr(opts, "device-uri");
    p.isDefault = name == defaultName;
    p.shared = optionOr(opts, "printer-is-shared") == "true";
    p.shareName = name;
    std::string uri = toLowerAscii(p.uri);
    p.network = std::any_of(kNetworkSchemes.begin(), kNetworkSchemes.end(),
                            [&](std::string_view sch) { return uri.starts_with(sch); });
    p.isVirtual = uri.starts_with("cups-pdf") || isVirtualPrinterName(name, p.model);

    std::string state = optionOr(opts, "printer-state");
    std::string reasons = optionOr(opts, "printer-state-reasons");
    if (contains(reasons, "offline")) {
        p.status = T("오프라인");
        p.statusKey = "offline";
    } else if (state == "5") {
        p.status = T("일시 중지됨");
        p.statusKey = "paused";
    } else if (state == "4") {
        p.status = T("인쇄 중");
        p.statusKey = "busy";
    } else if (contains(reasons, "error") || contains(reasons, "jam") ||
               (contains(reasons, "empty") && contains(reasons, "media"))) {
        p.status = T("오류 — 프린터를 확인하세요");
        p.statusKey = "error";
    } else if (optionOr(opts, "printer-is-accepting-jobs") == "false") {
        p.status = T("작업을 받지 않음");
        p.statusKey = "paused";
    } else {
        p.status = T("준비");
        p.statusKey = "ok";
    }
    return p;
}

std::string cupsDefaultPrinter() {
    CmdResult r = runCmd(kOptionsLimit, kLpstat, {"-d"});
    if (!r.ok()) return {};
    std::string_view out = trimSpace(r.out);
    auto colon = out.rfind(": ");
    if (colon == std::string_view::npos) return {};
    return std::string(trimSpace(out.substr(colon + 2)));
}

Result<std::vector<Printer>> listPrinters() {
    if (lookPath({kLpstat}).empty()) return fail(Error::msg("인쇄 시스템(CUPS)이 설치되어 있지 않습니다."));
    CmdResult r = runCmd(kListLimit, kLpstat, {"-e"});
    if (!r.ok()) {
        std::string text = errText(r);
        std::string lower = toLowerAscii(text);
        if (contains(lower, "no destinations") || contains(text, "대상이 없") || contains(lower, "없습니다")) return {};
        if (contains(lower, "scheduler is not running") || contains(lower, "connect")) return fail(notRunning());
        return {};
    }
    std::vector<std::string> names;
    for (const auto& line : splitLines(r.out)) {
        std::string_view n = trimSpace(line);
        if (!n.empty()) names.emplace_back(n);
    }
    // With the scheduler stopped lpstat -e prints nothing and exits 0, exactly as with no
    // printers: only an empty answer costs the extra question.
    if (names.empty()) {
        if (schedulerStopped()) return fail(notRunning());
        return {};
    }
    std::string def = cupsDefaultPrinter();
    // Each lpoptions asks the scheduler about every destination, so one run costs more the
    // more queues there are; a few at a time keep a long list quick. Order is lpstat's.
    std::vector<std::map<std::string, std::string>> opts(names.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
            CmdResult o = runCmd(kOptionsLimit, kLpoptions, {"-p", names[i]});
            if (o.ok()) opts[i] = parseLpoptions(o.out);
        }
    };
    {
        std::vector<std::jthread> pool;
        std::size_t n = std::min(kOptionsInFlight, names.size());
        for (std::size_t k = 1; k < n; ++k) pool.emplace_back(work);
        work();
    }
    std::vector<Printer> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) out.push_back(printerFromOptions(names[i], opts[i], def));
    return out;
}

std::string adminCommandLine(const std::string& command, const std::vector<std::string>& args) {
    std::string line = shellQuote(command);
    for (const auto& a : args) line += " " + shellQuote(a);
    return line;
}

// CUPS says "Forbidden" over its local socket and "Unauthorized" over TCP when this user may
// not change printers; both mean that administrator rights would do it.
bool cupsRefused(std::string_view errorText) {
    std::string lower = toLowerAscii(errorText);
    return contains(lower, "forbidden") || contains(lower, "not authorized") || contains(lower, "unauthorized") ||
           contains(errorText, "권한");
}

Status cupsAdmin(const std::string& command, const std::vector<std::string>& args) {
    CmdResult r = runCmd(kAdminLimit, command, args);
    if (r.ok()) return {};
    if (cupsRefused(errText(r)))
        return runAsAdmin(adminCommandLine(command, args), T("프린터 설정을 변경하려고 합니다."));
    return fail(*r.error);
}

Status setDefaultPrinter(const std::string& name) {
    CmdResult r = runCmd(kDefaultLimit, kLpoptions, {"-d", name});
    if (!r.ok()) return fail(Error::plain(T("기본 프린터를 설정할 수 없습니다: {0}", errText(r))));
    return {};
}

namespace {

// A private folder (0700) holding one private file, both gone when this ends: the shared
// temporary folder lets any account take a fixed name first or read what is left there.
class PrivateFile {
public:
    explicit PrivateFile(std::string_view stem) {
        std::string base = envOr(kEnvTmpDir);
        if (base.empty()) base = kDefaultTmpDir;
        std::string d = base + "/vandrel-XXXXXX";
        if (!::mkdtemp(d.data())) {
            err_ = errno;
            return;
        }
        dir_ = d;
        std::string f = dir_ + "/" + std::string(stem) + "-XXXXXX";
        fd_ = ::mkstemp(f.data());
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        path_ = f;
    }
    ~PrivateFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    Status write(const std::string& bytes) {
        if (fd_ < 0) return fail(Error::fromErrno(err_ != 0 ? err_ : EIO, dir_));
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(Error::fromErrno(n < 0 ? errno : EIO, path_));
            off += static_cast<std::size_t>(n);
        }
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) return fail(Error::fromErrno(errno, path_));
        return {};
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
    int fd_ = -1;
    int err_ = 0;
};

}  // namespace

Status printTestPage(const std::string& name) {
    std::string file(kCupsTestPage);
    std::optional<PrivateFile> own;
    if (::access(file.c_str(), F_OK) != 0) {
        own.emplace(kTestPageStem);
        if (auto st = own->write(testPagePDF(name)); !st) return st;
        file = own->path();
    }
    std::string title = T("{0} 테스트 페이지", T("반드렐"));
    // lp sends the document itself before it returns, so the file may go right after.
    CmdResult r = runCmd(kPrintLimit, kLp, {"-d", name, "-t", title, file});
    if (!r.ok()) return fail(Error::plain(T("테스트 페이지를 인쇄할 수 없습니다: {0}", errText(r))));
    return {};
}

std::optional<std::string> smbURIFromConnection(std::string_view c) {
    if (c.starts_with("\\\\")) c.remove_prefix(2);
    auto parts = split(c, '\\');
    if (parts.size() < 2) return std::nullopt;
    // The host as the dialog showed it: a name or an address, nothing a URI reads otherwise.
    std::string_view host = parts[0];
    if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                            std::string_view::npos)
        return std::nullopt;
    std::string uri = "smb://" + std::string(host);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view seg = parts[i];
        // The smb backend takes everything before the last '@' as a user name, and a '/' would
        // start another path: a share that holds either could send jobs to another host.
        if (seg.empty() || seg.find_first_of("@/") != std::string_view::npos) return std::nullopt;
        uri += '/';
        for (char ch : seg) {
            auto u = static_cast<unsigned char>(ch);
            bool plain = std::isalnum(u) != 0 || ch == '-' || ch == '.' || ch == '_' || ch == '~';
            if (plain && u < 0x80) {
                uri += ch;
            } else {
                static constexpr char kHex[] = "0123456789ABCDEF";
                uri += '%';
                uri += kHex[u >> 4];
                uri += kHex[u & 15];
            }
        }
    }
    return uri;
}

Status addPrinter(const std::string& name, const std::string& uri, const std::string& connection,
                  const std::string& /*model*/) {
    std::string device = uri;
    if (!connection.empty()) {
        auto smb = smbURIFromConnection(connection);
        if (!smb)
            return fail(Error::plain(
                T("프린터를 추가할 수 없습니다: {0}", T("프린터 공유 이름에 쓸 수 없는 문자가 있습니다."))));
        device = *smb;
    }
    std::string lower = toLowerAscii(device);
    if (lower.starts_with("ipp://") || lower.starts_with("ipps://") || lower.starts_with("dnssd://")) {
        auto first = cupsAdmin(kLpadmin, {"-p", name, "-E", "-v", device, "-m", "everywhere"});
        if (first) {
            // lpadmin reports success even when the printer cannot be reached; the queue
            // then stays raw and prints nothing, so it is removed again.
            if (driverArrived(name)) return {};
            (void)cupsAdmin(kLpadmin, {"-x", name});
            return fail(Error::plain(
                T("프린터를 추가할 수 없습니다: {0}",
                  T("프린터가 응답하지 않습니다. 프린터가 켜져 있고 같은 네트워크에 연결되어 있는지 확인하세요."))));
        }
        if (first.error().is(errCanceledByUser)) return first;
        auto second = cupsAdmin(kLpadmin, {"-p", name, "-E", "-v", device, "-m", kGenericPPD});
        if (!second) {
            if (second.error().is(errCanceledByUser)) return second;
            return fail(Error::plain(T("프린터를 추가할 수 없습니다: {0}", first.error().message())));
        }
        return {};
    }
    auto st = cupsAdmin(kLpadmin, {"-p", name, "-E", "-v", device, "-m", kGenericPPD});
    if (st && lower.starts_with("smb://")) {
        return fail(Error::manualStep(
            T("프린터를 일반 드라이버로 추가했습니다. 인쇄가 되지 않으면 상대 컴퓨터에서 {0}를 실행한 후 [웹 인쇄]를 "
              "사용하세요. 드라이버 문제 없이 어느 운영 체제에서나 인쇄할 수 있습니다.",
              T("반드렐"))));
    }
    return st;
}

Status setPrinterShared(const std::string& name, bool on) {
    std::string line =
        shellQuote(kLpadmin) + " -p " + shellQuote(name) + " -o printer-is-shared=" + (on ? "true" : "false");
    if (on) line += " && cupsctl --share-printers";
    CmdResult r = runCmd(kShareLimit, "sh", {"-c", line});
    if (r.ok()) return {};
    return runAsAdmin(line, T("프린터 공유 설정을 변경하려고 합니다."));
}

void sortPrinters(std::vector<Printer>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Printer& a, const Printer& b) {
        if (a.isDefault != b.isDefault) return a.isDefault;
        if (a.isVirtual != b.isVirtual) return !a.isVirtual;
        return toLowerAscii(a.display) < toLowerAscii(b.display);
    });
}

}  // namespace vd::app
