// The price server's reading of a request target, alone and behind the
// terminal's encoding. Raw targets: no crash, a known status, a UTF-8 page,
// and a found product's page reads back through the terminal's page reader.
// Codes: the code the terminal puts on the wire is the code the server looks
// up, byte for byte.
//
// Input: byte 0 even: method pick in bits 1-2, the rest is a raw target.
// Byte 0 odd: the rest is a code typed into the terminal.
#include "common/ascii.h"
#include "fuzz/memory_catalogue.h"
#include "fuzz/utf8_reference.h"
#include "lookup/page_reader.h"
#include "lookup/query_failure.h"
#include "lookup/request_url.h"
#include "server/pages/price_service.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

fuzzref::MemoryCatalogue& Catalogue() {
    static fuzzref::MemoryCatalogue* catalogue = [] {
        auto* c = new fuzzref::MemoryCatalogue;
        c->Load(prelume::server::LoadMode::kReplace, {"demo", "fuzz"}, [](const prelume::server::Catalogue::Put& put) {
            put({"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250});
            put({"1", "P\u00e3o de queijo", "Unidade", 150, "", std::nullopt});
            put({"a=b+c", "Caf\u00e9 \u2039forte\u203a", "Varejo", 1, "Caixa", 99999});
        });
        return c;
    }();
    return *catalogue;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool HoldsEscape(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && IsHex(text[i + 1]) && IsHex(text[i + 2])) return true;
    }
    return false;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void CheckAnswer(const prelume::server::Answer& answer) {
    Check(answer.status == 200 || answer.status == 400 || answer.status == 404 || answer.status == 405 ||
          answer.status == 500);
    Check(fuzzref::IsValidUtf8(answer.body));
    if (answer.status != 200) return;
    Check(Catalogue().firstAsked.has_value());
    // The catalogue holds no code of another spelling or of a scale label: only the code itself is found.
    const auto product = Catalogue().Find(*Catalogue().firstAsked, "");
    Check(product.has_value());
    const std::string text = prelume::RemoverTags(answer.body);
    Check(prelume::ExtrairCampo(text, "Descricao:") == product->description);
    Check(prelume::ExtrairCampo(text, "Label1:") == product->label1);
    Check(prelume::ExtrairCampo(text, "Codigo de barras:") == product->barcode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    prelume::server::PriceService service(Catalogue(), ',');
    Catalogue().lastAsked.reset();
    Catalogue().firstAsked.reset();

    if (data[0] % 2 == 0) {
        static const char* const kMethods[] = {"GET", "HEAD", "POST", ""};
        CheckAnswer(service.Respond(kMethods[(data[0] >> 1) % 4], in));
        return 0;
    }

    prelume::WireUrl wire;
    try {
        wire = prelume::ReadRequestUrl(prelume::ComposeRequestUrl("127.0.0.1", "8080", in));
    } catch (const prelume::QueryFailure&) {
        return 0;
    }
    const prelume::server::Answer answer = service.Respond("GET", wire.target);
    CheckAnswer(answer);

    // The value of "param" as the terminal's rules cut it from the code.
    std::string_view value = in;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n' ||
                              value.back() == '\r' || value.back() == '\f')) {
        value.remove_suffix(1);
    }
    value = value.substr(0, value.find('#'));
    value = value.substr(0, value.find('&'));
    const std::string expected = HoldsEscape(value) ? PercentDecode(value) : std::string(value);
    Check(answer.status == 200 || answer.status == 404);
    // Looked up first as sent, without the blanks around it.
    Check(Catalogue().firstAsked == std::string(prelume::Trim(expected)));
    return 0;
}
