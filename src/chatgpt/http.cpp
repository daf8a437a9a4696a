/*
 * Runs one HTTP exchange on libcurl and hands back the answer as a stream the caller pulls.
 * Client::send checks the request, then CurlResponse::start drives the transfer until the headers
 * are in; read() drives the same transfer further whenever its buffer is empty. Both do so through
 * pump(), on the caller's thread, so nothing moves between calls. libcurl calls onHeader and
 * onData from within pump(), which is why they fill the object's fields without a lock. Only the
 * cancellation wake-up may come from another thread.
 */
#include "chatgpt/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace tavrick::chatgpt::http {

namespace {

// The sizes are compared first because std::equal with three iterators would read past a shorter
// b. The casts matter as well: tolower is undefined for negative char values.
bool equalFold(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string findHeader(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (equalFold(k, name)) return v;
    }
    return {};
}

// Used for the method and the header names. An empty string fails, as does one holding a space,
// colon or line break: "X-Id" passes, "X Id" does not.
bool validToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c);
    });
}

// A CR or LF would end the header line and start another one, and a NUL would cut the C string
// handed to curl_slist_append. An empty value passes.
bool validHeaderValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool validURL(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    // With flags 0 libcurl does not guess a scheme, so "host/path" is refused here. A URL that
    // parses but has another scheme, such as ftp, fails the comparison below.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    if (ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
        curl_free(scheme);
    } else {
        ok = false;
    }
    curl_url_cleanup(u);
    return ok;
}

void globalInit() {
    // Several threads may send their first request at once; call_once makes the others wait until
    // the global set-up has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl keeps the address of this object and of body_'s bytes for the whole transfer, so the
// object must stay where it is; send() holds it by unique_ptr. Status and headers settle in
// start(), the body arrives through read().
class CurlResponse final : public Response {
public:
    CurlResponse(const core::Context& ctx) : ctx_(ctx) {}
    ~CurlResponse() override {
        reg_ = {};  // no wake-up may reach the handles below once they are gone
        // The easy handle must leave the multi handle before either is cleaned up. The header list
        // goes last because libcurl uses it without copying.
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (headerList_) curl_slist_free_all(headerList_);
    }

    core::Status start(const Request& req, std::chrono::milliseconds timeout, const std::string& proxy) {
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_) return core::Error("could not create an HTTP transfer");
        curl_easy_setopt(easy_, CURLOPT_URL, req.url.c_str());
        // Keeps libcurl from using signals for its time-outs, which would not suit a program with
        // several threads.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        // The limit covers the whole transfer, body included, so time the caller spends between
        // two reads counts too. libcurl takes 0 as no limit.
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        // A proxy's answer to CONNECT is not the service's: only the final answer reaches onHeader.
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxy.empty()) {
            curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
            // Without this, plain http requests would go to the proxy as ordinary proxy requests;
            // only https ones would be tunnelled.
            curl_easy_setopt(easy_, CURLOPT_HTTPPROXYTUNNEL, 1L);
        }
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::onData);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        if (req.body) {
            // CURLOPT_POSTFIELDS stores only the pointer, and the caller's request may be gone by
            // the time read() continues the transfer, hence the copy.
            body_ = *req.body;
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        }
        // Setting POSTFIELDS already made this a POST, so a POST with a body needs nothing more.
        // HEAD needs NOBODY, or libcurl would wait for a body. The rest, such as a GET with a body
        // or a POST without one, only have the method's name replaced.
        if (req.method == "GET" && !req.body) {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else if (req.method == "HEAD") {
            curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        } else if (req.method != "POST" || !req.body) {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        }
        // A name with no value removes the header libcurl would add itself; otherwise a larger
        // body could be held back waiting for a 100 answer.
        headerList_ = curl_slist_append(headerList_, "Expect:");
        for (const auto& [k, v] : req.headers) {
            headerList_ = curl_slist_append(headerList_, (k + ": " + v).c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
        curl_multi_add_handle(multi_, easy_);
        // curl_multi_wakeup may be called from another thread. It ends the wait in pump(), which
        // then returns the context's error.
        reg_ = ctx_.onCancel([m = multi_] { curl_multi_wakeup(m); });
        while (!headersDone_ && !finished_) {
            if (auto s = pump(true); !s) return s;
        }
        // The transfer ended without a complete header block. If the headers did arrive, a failure
        // is left for read() to report.
        if (!headersDone_) {
            if (result_ != CURLE_OK) return core::Error(std::string("transport: ") + curl_easy_strerror(result_));
            long code = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
            status_ = static_cast<int>(code);
        }
        return core::ok();
    }

    int status() const override { return status_; }
    std::string header(std::string_view name) const override { return findHeader(headers_, name); }

    core::Result<std::size_t> read(char* dst, std::size_t n) override {
        // Buffered bytes go out before the result is looked at, so what arrived ahead of a failure
        // is still delivered. With 10 bytes buffered and n = 4, three calls return 4, 4 and 2.
        while (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
            if (finished_) {
                if (result_ != CURLE_OK) {
                    return core::Error(std::string("transport: ") + curl_easy_strerror(result_));
                }
                return std::size_t{0};
            }
            if (auto s = pump(false); !s) return s.error();
        }
        std::size_t k = std::min(n, buf_.size() - pos_);
        std::memcpy(dst, buf_.data() + pos_, k);
        pos_ += k;
        return k;
    }

private:
    // One turn of the transfer: run it, then wait for the socket, the time-out or a cancellation.
    core::Status pump(bool forHeaders) {
        if (auto e = ctx_.err(); !e) return e;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            // Recorded as a finished transfer, so start() and read() report it the way they report
            // any transport failure.
            finished_ = true;
            result_ = CURLE_FAILED_INIT;
            return core::ok();
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                finished_ = true;
                result_ = msg->data.result;
            }
        }
        // Waiting is pointless once the caller has what it came for: the headers in start(), some
        // body in read().
        if (finished_ || (forHeaders ? headersDone_ : !buf_.empty())) return core::ok();
        int waitMs = 1000;
        if (auto d = ctx_.deadline()) {
            auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d - core::Context::Clock::now());
            // The cast drops fractions, so one is added to avoid polling with 0 just before the
            // deadline: 250.6 ms left gives 251, 5 s gives 1000, and 20 ms past gives 0.
            waitMs = static_cast<int>(std::clamp<long long>(left_ms.count() + 1, 0, waitMs));
        }
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
        return ctx_.err();
    }

    // Called once per header line, status and blank lines included; data is not NUL-terminated.
    // Returning anything but the full size would make libcurl abort the transfer.
    static size_t onHeader(char* data, size_t size, size_t n, void* self) {
        auto* r = static_cast<CurlResponse*>(self);
        std::string_view line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new status line starts a new answer, so headers of an interim one are dropped. The
            // code is the three characters after the first space: "HTTP/1.1 200 OK" gives 200.
            r->headers_.clear();
            auto sp = line.find(' ');
            r->status_ = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        } else if (line.empty()) {
            if (r->status_ >= 200) r->headersDone_ = true;  // 1xx interim answers are passed over
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view v = line.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            r->headers_.emplace_back(std::string(line.substr(0, colon)), std::string(v));
        }
        return size * n;
    }

    static size_t onData(char* data, size_t size, size_t n, void* self) {
        auto* r = static_cast<CurlResponse*>(self);
        // Body bytes prove the headers are over, even if no final status line was recognised.
        // Bytes that come in during start() wait in buf_ for the first read().
        r->headersDone_ = true;
        r->buf_.append(data, size * n);
        return size * n;
    }

    core::Context ctx_;
    core::Context::Registration reg_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::string body_;
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    bool headersDone_ = false;
    bool finished_ = false;
    // Means something only once finished_ is set.
    CURLcode result_ = CURLE_OK;
    std::string buf_;
    std::size_t pos_ = 0;
};

}  // namespace

// A result of exactly limit bytes does not tell whether more followed, and an error discards what
// was collected. With a limit of 20000, the first read asks for 16384 bytes and, if filled, the
// next for 3616.
core::Result<std::string> readUpTo(Response& r, std::size_t limit) {
    std::string out;
    char chunk[16384];
    while (out.size() < limit) {
        auto n = r.read(chunk, std::min(sizeof chunk, limit - out.size()));
        if (!n) return n.error();
        if (*n == 0) break;
        out.append(chunk, *n);
    }
    return out;
}

std::string MemoryResponse::header(std::string_view name) const { return findHeader(headers_, name); }

core::Result<std::size_t> MemoryResponse::read(char* dst, std::size_t n) {
    // pos_ never passes the body's size, so the subtraction cannot wrap; at the end k is 0, which
    // readers take as the end.
    std::size_t k = std::min(n, body_.size() - pos_);
    std::memcpy(dst, body_.data() + pos_, k);
    pos_ += k;
    return k;
}

core::Result<std::unique_ptr<Response>> Client::send(const core::Context& ctx, const Request& req) const {
    globalInit();
    if (!validToken(req.method) || !validURL(req.url)) return core::Error(kInvalidRequest);
    for (const auto& [k, v] : req.headers) {
        if (!validToken(k) || !validHeaderValue(v)) return core::Error(kInvalidRequest);
    }
    if (auto e = ctx.err(); !e) return e.error();
    auto r = std::make_unique<CurlResponse>(ctx);
    if (auto s = r->start(req, timeout_, proxy_); !s) {
        // A cancelled or expired context may surface as a transport failure, so its own error
        // takes precedence.
        if (auto e = ctx.err(); !e) return e.error();
        return s.error();
    }
    return std::unique_ptr<Response>(std::move(r));
}

}  // namespace tavrick::chatgpt::http
