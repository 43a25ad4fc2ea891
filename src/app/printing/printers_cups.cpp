// The only place that talks to CUPS: lpstat, lpoptions, lpadmin, lp and cupsctl, and the
// parsing of what they print.

#include <arpa/inet.h>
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
constexpr const char* kCancel = "cancel";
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
// How long a test page may take to reach the printer before the screen says it isn't
// answering; the scheduler keeps trying for minutes, the user should not wait that long.
constexpr auto kDeliveryWait = 10s;
constexpr auto kDeliveryGrace = 3s;
constexpr auto kDeliveryPoll = 500ms;
// The printer-type bit CUPS sets on a destination it found on the network itself.
constexpr unsigned long kTypeDiscovered = 0x1000000;
// printer-state-reasons that mean the scheduler cannot reach the printer.
constexpr std::array<std::string_view, 4> kNotAnsweringReasons = {"offline", "connecting-to-device", "timed-out",
                                                                  "timed out"};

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

bool temporaryDestination(const std::map<std::string, std::string>& opts) {
    if (optionOr(opts, "printer-is-temporary") == "true") return true;
    std::string type = optionOr(opts, "printer-type");
    if (type.empty()) return false;
    char* end = nullptr;
    unsigned long bits = std::strtoul(type.c_str(), &end, 0);
    return end != type.c_str() && (bits & kTypeDiscovered) != 0;
}

// The printer's make and model without the driver's words; nothing when the shown name
// already says it.
std::string shownModel(std::string model, const std::string& display) {
    model = printerModelWithoutDriver(model);
    if (model.empty() || contains(toLowerAscii(display), toLowerAscii(model))) return {};
    return model;
}

// Job lines of `lpstat -o NAME`: "NAME-12 user 1024 date"; only the ids matter.
std::vector<std::string> openJobs(const std::string& name) {
    CmdResult r = runCmd(kOptionsLimit, kLpstat, {"-W", "not-completed", "-o", name});
    std::vector<std::string> ids;
    if (!r.ok()) return ids;
    for (const auto& line : splitLines(r.out)) {
        std::string_view l = trimSpace(line);
        auto sp = l.find_first_of(" \t");
        if (!l.empty()) ids.emplace_back(l.substr(0, sp));
    }
    return ids;
}

// host:port of a device URI with a numeric host, the port its scheme uses when none is
// written; "" for any other URI (names and DNS-SD services are left to the scheduler).
std::string deviceHostPort(std::string_view uri) {
    auto sep = uri.find("://");
    if (sep == std::string_view::npos) return {};
    std::string scheme = toLowerAscii(uri.substr(0, sep));
    std::string_view rest = uri.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host, port;
    if (rest.starts_with("[")) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
    } else {
        auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    in6_addr a6{};
    in_addr a4{};
    bool v6 = ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
    if (!v6 && ::inet_pton(AF_INET, host.c_str(), &a4) != 1) return {};
    if (port.empty()) {
        if (scheme == "ipp" || scheme == "ipps")
            port = "631";
        else if (scheme == "socket")
            port = "9100";
        else if (scheme == "lpd")
            port = "515";
        else if (scheme == "http")
            port = "80";
        else if (scheme == "https")
            port = "443";
        else
            return {};
    }
    return v6 ? "[" + host + "]:" + port : host + ":" + port;
}

// False only when the printer's address is known and nothing answers there.
bool deviceAnswers(std::string_view uri) {
    std::string hp = deviceHostPort(uri);
    return hp.empty() || tcpOpen(hp);
}

// Waits a short time for the job to leave the queue. An error only when the printer cannot
// be reached (the scheduler says so, or its address does not answer); a printer that is
// merely slow keeps printing.
Status awaitDelivery(const std::string& name, const std::string& job) {
    auto start = std::chrono::steady_clock::now();
    std::optional<bool> answers;
    for (;;) {
        auto jobs = openJobs(name);
        if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) return {};
        auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kDeliveryGrace) {
            CmdResult r = runCmd(kOptionsLimit, kLpoptions, {"-p", name});
            auto opts = r.ok() ? parseLpoptions(r.out) : std::map<std::string, std::string>{};
            if (!answers) answers = deviceAnswers(optionOr(opts, "device-uri"));
            if (!*answers || notAnswering(optionOr(opts, "printer-state-reasons")))
                return fail(
                    Error::plain(T("프린터가 응답하지 않습니다. 테스트 페이지는 대기 중이며, 프린터 목록의 [인쇄 "
                                   "취소]로 취소할 수 있습니다.")));
            if (waited >= kDeliveryWait) return {};
        }
        std::this_thread::sleep_for(kDeliveryPoll);
    }
}

}  // namespace

bool notAnswering(std::string_view reasons) {
    return std::any_of(kNotAnsweringReasons.begin(), kNotAnsweringReasons.end(),
                       [&](std::string_view w) { return contains(reasons, w); });
}

std::string jobIdFromLp(std::string_view out, std::string_view name) {
    std::string prefix = std::string(name) + "-";
    for (auto at = out.find(prefix); at != std::string_view::npos; at = out.find(prefix, at + 1)) {
        if (at > 0 && out[at - 1] != ' ') continue;
        std::size_t end = at + prefix.size();
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        if (end > at + prefix.size() && (end == out.size() || out[end] == ' ' || out[end] == '\n'))
            return std::string(out.substr(at, end - at));
    }
    return {};
}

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
    // CUPS fills printer-info with the queue name when it was given none: that is no description.
    if (p.display == name) p.display.clear();
    if (p.display.empty()) {
        p.display = name;
        std::replace(p.display.begin(), p.display.end(), '_', ' ');
    }
    std::string model = optionOr(opts, "printer-make-and-model");
    p.model = shownModel(model, p.display);
    p.temporary = temporaryDestination(opts);
    p.location = optionOr(opts, "printer-location");
    p.uri = optionOr(opts, "device-uri");
    p.isDefault = name == defaultName;
    p.shared = optionOr(opts, "printer-is-shared") == "true";
    p.shareName = name;
    std::string uri = toLowerAscii(p.uri);
    p.network = std::any_of(kNetworkSchemes.begin(), kNetworkSchemes.end(),
                            [&](std::string_view sch) { return uri.starts_with(sch); });
    p.isVirtual = uri.starts_with("cups-pdf") || isVirtualPrinterName(name, model);

    std::string state = optionOr(opts, "printer-state");
    std::string reasons = optionOr(opts, "printer-state-reasons");
    if (notAnswering(reasons)) {
        p.status = T("프린터가 응답하지 않습니다");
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
    std::vector<int> jobs(names.size(), 0);
    std::vector<char> silent(names.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
            CmdResult o = runCmd(kOptionsLimit, kLpoptions, {"-p", names[i]});
            if (o.ok()) opts[i] = parseLpoptions(o.out);
            if (temporaryDestination(opts[i])) continue;
            jobs[i] = static_cast<int>(openJobs(names[i]).size());
            // A job that stays "printing" at an address where nothing answers: unplugged,
            // though the scheduler has not said so yet.
            if (jobs[i] > 0 && optionOr(opts[i], "printer-state") == "4")
                silent[i] = !deviceAnswers(optionOr(opts[i], "device-uri"));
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
    for (std::size_t i = 0; i < names.size(); ++i) {
        Printer p = printerFromOptions(names[i], opts[i], def);
        // lpstat -e also names the printers CUPS found on the network; those are listed
        // among the network's printers, not as this computer's.
        if (p.temporary) continue;
        p.jobs = jobs[i];
        if (silent[i] != 0) {
            p.status = T("프린터가 응답하지 않습니다");
            p.statusKey = "offline";
        }
        out.push_back(std::move(p));
    }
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
    std::string job = jobIdFromLp(r.out, name);
    if (job.empty()) return {};
    return awaitDelivery(name, job);
}

Status cancelPrinterJobs(const std::string& name) { return cupsAdmin(kCancel, {"-a", name}); }

std::string printerDisplayName(const std::string& name) {
    CmdResult r = runCmd(kOptionsLimit, kLpoptions, {"-p", name});
    return printerFromOptions(name, r.ok() ? parseLpoptions(r.out) : std::map<std::string, std::string>{}, "").display;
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
                  const std::string& /*model*/, const std::string& info) {
    std::string device = uri;
    if (!connection.empty()) {
        auto smb = smbURIFromConnection(connection);
        if (!smb)
            return fail(Error::plain(
                T("프린터를 추가할 수 없습니다: {0}", T("프린터 공유 이름에 쓸 수 없는 문자가 있습니다."))));
        device = *smb;
    }
    // The description goes in with the queue, so one administrator prompt does both.
    auto lpadmin = [&](const char* driver) {
        std::vector<std::string> args{"-p", name, "-E", "-v", device, "-m", driver};
        if (!info.empty()) args.insert(args.end(), {"-D", info});
        return cupsAdmin(kLpadmin, args);
    };
    std::string lower = toLowerAscii(device);
    if (lower.starts_with("ipp://") || lower.starts_with("ipps://") || lower.starts_with("dnssd://")) {
        auto first = lpadmin("everywhere");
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
        auto second = lpadmin(kGenericPPD);
        if (!second) {
            if (second.error().is(errCanceledByUser)) return second;
            return fail(Error::plain(T("프린터를 추가할 수 없습니다: {0}", first.error().message())));
        }
        return {};
    }
    auto st = lpadmin(kGenericPPD);
    if (st && lower.starts_with("smb://")) {
        return fail(Error::manualStep(T(
            "프린터를 일반 드라이버로 추가했습니다. 인쇄가 되지 않으면 상대 컴퓨터에서 {0}을(를) 실행한 후 [웹 인쇄]를 "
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
