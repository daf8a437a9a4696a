#include "support/fake_openai.h"

#include <nlohmann/json.hpp>

namespace tavrick::test {

FakeOpenAI::FakeOpenAI() {
    on("GET", "/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(defaultCatalog(), "application/json");
    });
    on("POST", "/v1/responses", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("x-request-id", "req_stream");
        stream(res, {delta("Hello"), delta(", world"), completed()});
    });
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOpenAI::~FakeOpenAI() {
    server_.stop();
    thread_.join();
}

void FakeOpenAI::on(const std::string& method, const std::string& path, Handler h) {
    std::lock_guard g(m_);
    routes_[method + " " + path] = std::move(h);
}

std::vector<FakeOpenAI::Seen> FakeOpenAI::requests() const {
    std::lock_guard g(m_);
    return seen_;
}

std::vector<FakeOpenAI::Seen> FakeOpenAI::requests(const std::string& path) const {
    std::vector<Seen> out;
    for (auto& s : requests()) {
        if (s.path == path) out.push_back(s);
    }
    return out;
}

void FakeOpenAI::dispatch(const httplib::Request& req, httplib::Response& res) {
    Seen s{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.headers) {
        std::string lower = k;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s.headers.emplace(lower, v);
    }
    for (const auto& [k, v] : req.params) s.params.emplace(k, v);
    Handler h;
    {
        std::lock_guard g(m_);
        seen_.push_back(s);
        auto it = routes_.find(req.method + " " + req.path);
        if (it != routes_.end()) h = it->second;
    }
    if (!h) {
        res.status = 404;
        res.set_content(R"({"error":"not_found"})", "application/json");
        return;
    }
    h(req, res);
}

void FakeOpenAI::stream(httplib::Response& res, std::vector<std::string> chunks, std::chrono::milliseconds pace,
                        bool cut, const std::string& contentType) {
    res.set_chunked_content_provider(contentType, [chunks = std::move(chunks), pace, cut](size_t,
                                                                                          httplib::DataSink& sink) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i && pace.count()) std::this_thread::sleep_for(pace);
            if (!sink.write(chunks[i].data(), chunks[i].size())) return false;
        }
        if (cut) return false;
        sink.done();
        return true;
    });
}

std::string FakeOpenAI::event(const std::string& json) { return "data: " + json + "\n\n"; }

std::string FakeOpenAI::delta(const std::string& text) {
    nlohmann::json j = {{"type", "response.output_text.delta"}, {"delta", text}};
    return event(j.dump());
}

std::string FakeOpenAI::completed() {
    return event(R"({"type":"response.completed","response":{"status":"completed"}})");
}

std::string FakeOpenAI::defaultCatalog() {
    return R"({"models":[)"
           R"({"slug":"hidden-model","display_name":"Hidden","visibility":"hide"},)"
           R"({"slug":"","display_name":"No slug","visibility":"list"},)"
           R"({"slug":"gpt-fast","display_name":"GPT Fast","visibility":"list"},)"
           R"({"slug":"gpt-deep","display_name":"","visibility":"list","extra":1}]})";
}

}  // namespace tavrick::test
