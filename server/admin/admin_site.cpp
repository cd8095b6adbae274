/*
 * Builds the pages of the shop's admin site as HTML strings and carries out its actions: signing
 * in and out, viewing lookup statistics, searching the catalogue and importing a CSV. Handle is
 * the entry: it takes the lock, finds the session, sends those not signed in to the login page and
 * checks the form token of a POST before Route picks the page. An import takes two requests:
 * ImportUpload leaves a preview in the session, and ImportConfirm takes it out and applies it.
 * Page puts the common frame around content that its callers have already escaped.
 */
#include "server/admin/admin_site.h"

#include "common/ascii.h"
#include "common/printable.h"
#include "server/admin/bar_chart.h"
#include "server/admin/html_text.h"
#include "server/admin/password_hash.h"
#include "server/admin/password_store.h"
#include "server/admin/text_fold.h"
#include "server/base/error.h"
#include "server/product/money.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace prelume::server {

namespace {

std::string Count(std::uint64_t n) {
    // 12.345, as the shop reads numbers.
    std::string digits = std::to_string(n);
    // Signed, so that it can fall below zero and end the loop. With three digits at starts at 0
    // and no leading dot is added.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ".");
    return digits;
}

// In the time zone of the server process. localtime_r fills the caller's own struct, where
// localtime would share one between threads.
std::string LocalTime(std::int64_t seconds, const char* format = "%d/%m/%Y %H:%M") {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The two largest units, cut and not rounded: 93784 s is 1 day with 7384 s left, so "1 d 2 h".
// Minutes and seconds stand alone.
std::string Duration(std::int64_t seconds) {
    // A time in the future, as after the clock was set back, reads as "0 s".
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0) return std::to_string(days) + " d " + std::to_string(hours) + " h";
    if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0) return std::to_string(minutes) + " min";
    return std::to_string(seconds) + " s";
}

// "1 produto", "2 produtos".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return Count(n) + " " + (n == 1 ? one : many);
}

// Escapes both parts, so callers pass the raw value.
std::string Hidden(const std::string& name, const std::string& value) {
    return "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" + HtmlEscape(value) + "\">";
}

// An absent field and an empty one both give an empty string.
std::string FormValue(const AdminRequest& request, const std::string& name) {
    const auto at = request.form.find(name);
    return at == request.form.end() ? std::string() : at->second;
}

std::string QueryValue(const AdminRequest& request, const std::string& name) {
    const auto at = request.query.find(name);
    return at == request.query.end() ? std::string() : at->second;
}

AdminReply Redirect(const std::string& to) {
    AdminReply reply;
    // 303 makes the browser follow with a GET, so reloading the page it lands on does not send the
    // form again.
    reply.status = 303;
    reply.location = to;
    reply.body = "<!doctype html><title>Prelume</title><a href=\"" + HtmlEscape(to) + "\">continuar</a>";
    return reply;
}

std::string Terminals(const std::vector<std::string>& terminals) {
    std::string out;
    for (const std::string& terminal : terminals) out += (out.empty() ? "" : ", ") + ShownText(terminal);
    return out;
}

// A code as a CSV cell for the ERP: readable (see Printable), quoted, and
// with a ' in front of what a spreadsheet would take for a formula.
std::string CsvCell(std::string_view text) {
    std::string shown = Printable(text, 200);
    // Tested on the printable form, since that is what the spreadsheet reads, and before the
    // quotes go on: a shown -12 becomes "'-12" with its quotes.
    if (!shown.empty() && (shown[0] == '=' || shown[0] == '+' || shown[0] == '-' || shown[0] == '@'))
        shown.insert(0, "'");
    std::string cell = "\"";
    for (const char c : shown) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
}

// The five cells of one row, in the order of the import tables' headings. The second price is
// tested for presence, not value, so a price of zero is shown as a price and only a missing one as
// a dash.
std::string ProductCells(const Product& product, char separator) {
    return "<td class=\"codigo\">" + ShownText(product.barcode) + "</td><td>" + ShownText(product.description) +
           "</td><td class=\"num\">" + FormatPrice(product.price1Cents, separator) + "</td><td class=\"num\">" +
           (product.price2Cents ? FormatPrice(*product.price2Cents, separator) : std::string("—")) + "</td><td>" +
           ShownText(product.store.empty() ? "—" : product.store) + "</td>";
}

}  // namespace

// sessions_ is built from settings_, not from the parameter, which has been moved from by then;
// settings_ must therefore be declared before it in the class. lookups may be null, which turns
// the statistics off. The catalogues, service and health are held by reference and must outlive
// the site.
AdminSite::AdminSite(Catalogue& catalogue, Catalogue& stored, const PriceService& service, const Health& health,
                     CatalogueAddress address, LookupRecorder* lookups, AdminSettings settings,
                     std::function<void(const std::string&)> log)
    : catalogue_(catalogue),
      stored_(stored),
      service_(service),
      health_(health),
      address_(std::move(address)),
      lookups_(lookups),
      settings_(std::move(settings)),
      log_(std::move(log)),
      sessions_(settings_.sessions) {}

// With end set, the empty value and Max-Age=0 make the browser delete the cookie; name and Path
// must match those it was set with. Secure is added only under HTTPS, because over plain HTTP a
// browser would not send such a cookie back and nobody could stay signed in.
std::string AdminSite::Cookie(const std::string& token, bool end) const {
    const long long maxAge = end ? 0 : static_cast<long long>(settings_.sessions.longest.count());
    return std::string(kSessionCookie) + "=" + (end ? "" : token) + "; Path=/; Max-Age=" + std::to_string(maxAge) +
           "; HttpOnly; SameSite=Strict" + (settings_.https ? "; Secure" : "");
}

// The title is escaped here but content goes in as it is, so callers must escape whatever they put
// into it. Without a signed-in session there is no navigation. current is compared with each
// link's path to mark the open page; an empty one marks none.
std::string AdminSite::Page(const std::string& title, const std::string& current, const Session* session,
                            const std::string& content) const {
    std::string nav;
    if (session && session->signedIn) {
        const std::pair<const char*, const char*> links[] = {{"/", "Início"},
                                                             {"/nao-encontrados", "Não encontrados"},
                                                             {"/catalogo", "Catálogo"},
                                                             {"/importar", "Importar"}};
        nav = "<nav>";
        for (const auto& [href, name] : links) {
            nav += std::string("<a href=\"") + href + "\"" + (current == href ? " aria-current=\"page\"" : "") + ">" +
                   name + "</a>";
        }
        // Signing out is a POST with the form token, not a link, so that merely following an
        // address cannot end the session.
        nav += "<form method=\"post\" action=\"/sair\" class=\"sair\">" + Hidden("token", session->formToken) +
               "<button type=\"submit\">Sair</button></form></nav>";
    }
    return "<!doctype html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           HtmlEscape(title) +
           " · Prelume</title><link rel=\"stylesheet\" href=\"/estilo.css\"></head><body>"
           "<header><div class=\"marca\">Prelume <span>página da loja</span></div>" +
           nav + "</header><main><h1>" + HtmlEscape(title) + "</h1>" + content + "</main><footer>prelume-server " +
           HtmlEscape(settings_.version) + "</footer></body></html>\n";
}

// Asked by OnRequest once the headers are in, before any of the body is read. The login path is
// open because its visitors have no signed-in session yet. The lock is released on return and the
// session may end while the body arrives, so Handle checks it again.
bool AdminSite::TakesBody(std::string_view path, std::string_view token) {
    const std::lock_guard lock(mutex_);
    return path == "/entrar" || sessions_.SignedIn(token, now());
}

AdminReply AdminSite::Handle(const AdminRequest& request) {
    // Served before the session check because the login page links to it, and before the lock
    // because it touches no shared state.
    if (request.path == "/estilo.css" && (request.method == "GET" || request.method == "HEAD")) {
        AdminReply reply;
        reply.body = AdminStyleSheet();
        reply.contentType = "text/css; charset=utf-8";
        return reply;
    }
    // Held until the reply is built, so requests are handled one at a time. This is what keeps the
    // Session pointer usable through Route and the page methods, none of which may lock mutex_
    // again.
    std::unique_lock lock(mutex_);
    Session* session = sessions_.Find(request.sessionToken, now());
    // Someone already signed in goes to the start page; any method other than POST gets the form.
    if (request.path == "/entrar") {
        if (session && session->signedIn) return Redirect("/");
        if (request.method == "POST") return Login(request);
        return LoginForm(request, "", 200);
    }
    // A session can exist without being signed in: LoginForm begins one to carry its form token.
    // Both conditions are needed.
    if (!session || !session->signedIn) return Redirect("/entrar");
    // The cookie alone does not prove that the form came from one of this site's pages; the token
    // hidden in the form does. Route relies on this check for its POST actions and does not repeat
    // it.
    if (request.method == "POST" && !SameToken(session->formToken, FormValue(request, "token"))) {
        AdminReply reply;
        reply.status = 403;
        reply.body = Page("Pedido recusado", "", session,
                          "<p class=\"aviso erro\">O formulário veio sem a marca desta sessão (ou com outra). "
                          "Nada foi alterado. Abra a página de novo e repita.</p>");
        return reply;
    }
    return Route(request, session, request.sessionToken);
}

// Reached with a signed-in session and, for a POST, a checked form token. A known path with the
// wrong method falls through to the 404, such as a GET of /importar/confirmar.
AdminReply AdminSite::Route(const AdminRequest& request, Session* session, const std::string&) {
    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (path == "/sair" && post) return Logout(request, *session);
    // A GET does not end the session; it shows a form whose button sends the POST.
    if (path == "/sair" && get) {
        return {200,
                Page("Sair", "", session,
                     "<form method=\"post\" action=\"/sair\" class=\"cartao\">" + Hidden("token", session->formToken) +
                         "<p>Encerrar esta sessão?</p><button type=\"submit\">Sair</button></form>")};
    }
    if (path == "/importar" && post) return ImportUpload(request, *session);
    if (path == "/importar/confirmar" && post) return ImportConfirm(*session);
    if (get) {
        if (path == "/") return Home(*session);
        if (path == "/nao-encontrados") return NotFoundCodes(*session);
        if (path == "/nao-encontrados.csv") return NotFoundCsv();
        if (path == "/catalogo") return CatalogueSearch(request, *session);
        if (path == "/importar") return ImportForm(*session, "");
    }
    return {404,
            Page("Página não encontrada", "", session, "<p>Este endereço não existe. <a href=\"/\">Início</a></p>")};
}

// message is put in as HTML, because one of them holds a code element, so callers must not pass
// unescaped text from a request. The status is the caller's, which lets Login show the same form
// with 401, 403, 429 or 503.
AdminReply AdminSite::LoginForm(const AdminRequest& request, const std::string& message, int status) {
    // The form's own session, not yet signed in, so that the login form carries a form token too.
    std::string token = request.sessionToken;
    Session* session = sessions_.Find(token, now());
    AdminReply reply;
    // A session that is still known is used again and no cookie is sent. Otherwise a new one
    // begins and its cookie goes with the form, so that the next POST brings back both the cookie
    // and the matching token.
    if (!session) {
        token = sessions_.Begin(false, now());
        session = sessions_.Find(token, now());
        reply.cookies.push_back(Cookie(token));
    }
    reply.status = status;
    reply.body = Page("Entrar", "", nullptr,
                      (message.empty() ? std::string() : "<p class=\"aviso erro\" role=\"alert\">" + message + "</p>") +
                          "<form method=\"post\" action=\"/entrar\" class=\"cartao entrar\">" +
                          Hidden("token", session->formToken) +
                          "<label for=\"senha\">Senha</label>"
                          "<input type=\"password\" id=\"senha\" name=\"senha\" autocomplete=\"current-password\" "
                          "required autofocus>"
                          "<button type=\"submit\">Entrar</button></form>"
                          "<p class=\"nota\">A senha é definida no servidor com <code>prelume-server "
                          "admin-password</code>.</p>");
    return reply;
}

// The order matters: form token, throttle, stored hash, password, and last the change of session.
// Each failure returns the form with its own status, and only a wrong password counts towards the
// throttle.
AdminReply AdminSite::Login(const AdminRequest& request) {
    // Null when the cookie is missing or its session has ended. LoginForm then begins a new one,
    // so a second try can succeed.
    Session* pending = sessions_.Find(request.sessionToken, now());
    if (!pending || !SameToken(pending->formToken, FormValue(request, "token"))) {
        return LoginForm(request, "O formulário expirou. Digite a senha de novo.", 403);
    }
    // Before the hash is read and compared, so that an address made to wait costs neither a
    // catalogue read nor a password check.
    if (const auto wait = throttle_.Wait(request.client, now()); wait.count() > 0) {
        return LoginForm(
            request, "Muitas tentativas erradas. Aguarde " + std::to_string(wait.count()) + " s e tente de novo.", 429);
    }
    std::optional<std::string> hash;
    try {
        // Asked for at each attempt and not kept in this object, so a login does not depend on a
        // hash held since the start.
        hash = ReadPasswordHash(address_);
    } catch (const CatalogueError& e) {
        // The cause goes to the log; the visitor, who is not signed in, sees a general message.
        log_(std::string("admin page: cannot read the password: ") + e.what());
        return LoginForm(request, "O catálogo não responde agora; tente de novo em instantes.", 503);
    }
    if (!hash) {
        return LoginForm(
            request, "Nenhuma senha foi definida. No servidor, rode <code>prelume-server admin-password</code>.", 401);
    }
    if (!PasswordMatches(FormValue(request, "senha"), *hash)) {
        const unsigned failures = throttle_.Failed(request.client, now());
        log_("admin page: failed login from " + Printable(request.client) + " (" + std::to_string(failures) +
             " in a row)");
        return LoginForm(request, "Senha incorreta.", 401);
    }
    throttle_.Succeeded(request.client);
    sessions_.End(request.sessionToken);  // a new token once signed in: one seen before is worth nothing
    const std::string token = sessions_.Begin(true, now());
    log_("admin page: signed in from " + Printable(request.client));
    AdminReply reply = Redirect("/");
    // Same name and path as the cookie of the login form, so the browser replaces that one.
    reply.cookies.push_back(Cookie(token));
    return reply;
}

// The Session parameter is unnamed because it must not be used here: End may destroy the object it
// refers to. Clearing the cookie tidies the browser; it is End that makes the token useless.
AdminReply AdminSite::Logout(const AdminRequest& request, const Session&) {
    sessions_.End(request.sessionToken);
    AdminReply reply = Redirect("/entrar");
    reply.cookies.push_back(Cookie("", true));
    return reply;
}

AdminReply AdminSite::Home(const Session& session) {
    // Read once, so that the load's age, the 24-hour table and both charts measure from the same
    // moment.
    const std::int64_t now = std::time(nullptr);
    const CatalogueState state = health_.State();
    std::set<std::string> stores;
    // Goes through the whole catalogue to collect the distinct stores. An empty store marks a
    // price of the whole network and is not counted as one.
    catalogue_.ForEach([&](const Product& product) {
        if (!product.store.empty()) stores.insert(product.store);
    });

    std::string content = "<div class=\"grade\">";
    content += "<section class=\"cartao\"><h2>Catálogo</h2><dl><dt>Tipo</dt><dd>" +
               std::string(address_.postgres ? "PostgreSQL (da rede)" : "arquivo SQLite") + "</dd><dt>Onde</dt><dd>" +
               ShownText(address_.shown) + "</dd><dt>Produtos</dt><dd>" + Count(state.products) +
               "</dd><dt>Lojas</dt><dd>" +
               (stores.empty() ? std::string("só os preços da rede") : Count(stores.size())) + "</dd></dl></section>";

    content += "<section class=\"cartao\"><h2>Última carga</h2>";
    if (state.lastLoad) {
        const LoadRecord& load = *state.lastLoad;
        const std::int64_t age = now - load.finishedAt;
        std::string ageText = Duration(age);
        std::string ageClass = "ok";
        // Without a limit the age is shown alone and marked ok. With one, only an age above it is
        // an error; an age equal to the limit still passes.
        if (settings_.maxAge) {
            const bool old = age > settings_.maxAge->count();
            ageClass = old ? "erro" : "ok";
            ageText += old ? " — mais velha que o limite de " + Duration(settings_.maxAge->count())
                           : " (limite " + Duration(settings_.maxAge->count()) + ")";
        }
        content += "<dl><dt>Quando</dt><dd>" + LocalTime(load.finishedAt) + "</dd><dt>Idade</dt><dd class=\"" +
                   ageClass + "\">" + ageText + "</dd><dt>O quê</dt><dd>" + ShownText(load.kind) + ": " +
                   ShownText(load.origin) + "</dd><dt>Linhas</dt><dd>" + Count(load.rows) +
                   "</dd><dt>Duração</dt><dd>" + std::to_string(load.durationMs) + " ms</dd></dl>";
    } else {
        content += "<p class=\"aviso\">Nenhuma carga registrada.</p>";
    }
    content += "</section>";

    content += "<section class=\"cartao\"><h2>Servidor</h2><dl><dt>Versão</dt><dd>" + HtmlEscape(settings_.version) +
               "</dd><dt>Terminais em</dt><dd>" + ShownText(settings_.terminalsAddress) + "</dd><dt>Loja</dt><dd>" +
               (settings_.store.empty() ? std::string("a rede") : ShownText(settings_.store)) +
               "</dd><dt>Separador decimal</dt><dd><code>" + std::string(1, settings_.decimalSeparator) +
               "</code></dd><dt>No ar há</dt><dd>" + Duration(now - settings_.started) + "</dd></dl></section>";
    content += "</div>";

    if (lookups_) {
        // A copy, so the table and charts show one state while lookups go on being recorded.
        const LookupTally tally = lookups_->Copy();
        std::vector<std::pair<std::string, TerminalSeen>> recent;
        // A moving window of 86400 seconds, not the calendar day. The count shown beside each
        // terminal covers the longer period that its heading names.
        for (const auto& [address, seen] : tally.Terminals())
            if (seen.last >= now - 86400) recent.emplace_back(address, seen);
        std::sort(recent.begin(), recent.end(),
                  [](const auto& a, const auto& b) { return a.second.last > b.second.last; });
        content += "<section class=\"cartao\"><h2>Terminais nas últimas 24 h</h2>";
        if (recent.empty()) {
            content += "<p>Nenhum terminal consultou preços nas últimas 24 horas.</p>";
        } else {
            content +=
                "<div class=\"tabela\"><table><thead><tr><th>Endereço</th><th>Última consulta</th>"
                "<th class=\"num\">Consultas (30 dias)</th></tr></thead><tbody>";
            for (const auto& [address, seen] : recent)
                content += "<tr><td>" + ShownText(address) + "</td><td>" + LocalTime(seen.last) +
                           "</td><td class=\"num\">" + Count(seen.lookups) + "</td></tr>";
            content += "</tbody></table></div>";
        }
        content += "</section>";

        std::vector<ChartBar> hours;
        // Rounded down to a whole hour, since the loop below finds buckets by their exact starting
        // second: 1700000000 has a remainder of 800, giving 1699999200.
        const std::int64_t thisHour = now - now % 3600;
        // Both ends are included, which makes 24 bars, oldest first. An hour without a bucket gets
        // a bar of zeros, so the time axis has no gaps.
        for (std::int64_t hour = thisHour - 23 * 3600; hour <= thisHour; hour += 3600) {
            const auto at = tally.Hours().find(hour);
            hours.push_back({LocalTime(hour, "%Hh"), at == tally.Hours().end() ? 0 : at->second.found,
                             at == tally.Hours().end() ? 0 : at->second.notFound});
        }
        std::vector<ChartBar> days;
        const std::int64_t today = thisHour - 23 * 3600;  // days as 24 h blocks ending with this hour
        for (int day = 29; day >= 0; --day) {
            // Labelled with the date of the block's last hour. At 14h the newest block runs from
            // 15h yesterday to the end of this hour and carries today's date.
            ChartBar bar{LocalTime(today - day * 86400 + 23 * 3600, "%d/%m"), 0, 0};
            // The block includes its start and excludes its end, so an hour on the border between
            // two days is counted once. lower_bound goes to the first bucket inside, even if the
            // starting hour has none.
            for (auto it = tally.Hours().lower_bound(today - day * 86400);
                 it != tally.Hours().end() && it->first < today - day * 86400 + 86400; ++it) {
                bar.found += it->second.found;
                bar.notFound += it->second.notFound;
            }
            days.push_back(bar);
        }
        content += "<section class=\"cartao\"><h2>Consultas por hora (24 h)</h2>" +
                   BarChartSvg(hours, "Consultas por hora nas últimas 24 horas") +
                   "<p class=\"legenda\"><span class=\"achou\"></span> encontrados "
                   "<span class=\"faltou\"></span> não encontrados</p></section>";
        content += "<section class=\"cartao\"><h2>Consultas por dia (30 dias)</h2>" +
                   BarChartSvg(days, "Consultas por dia nos últimos 30 dias") +
                   "<p class=\"legenda\"><span class=\"achou\"></span> encontrados "
                   "<span class=\"faltou\"></span> não encontrados</p></section>";
        if (const std::uint64_t dropped = lookups_->Dropped())
            content += "<p class=\"nota\">" + Count(dropped) + " consultas não contadas (fila cheia).</p>";
    }
    return {200, Page("Início", "/", &session, content)};
}

// Shows the codes in the order NotFound gives them; nothing is sorted here. An ellipsis marks a
// code that was stored cut.
AdminReply AdminSite::NotFoundCodes(const Session& session) {
    std::string content;
    if (!lookups_) {
        content = "<p class=\"aviso\">As estatísticas de consulta estão desligadas.</p>";
        return {200, Page("Não encontrados", "/nao-encontrados", &session, content)};
    }
    const std::vector<NotFoundCode> codes = lookups_->Copy().NotFound();
    content =
        "<p>Códigos que os clientes consultaram e o catálogo não tem, os mais procurados primeiro. "
        "Um código sai da lista quando passa a ser encontrado.</p>"
        "<p><a class=\"botao\" href=\"/nao-encontrados.csv\" download>Baixar CSV para o ERP</a></p>";
    if (codes.empty()) {
        content += "<p class=\"aviso ok\">Nenhum código não encontrado.</p>";
    } else {
        content +=
            "<div class=\"tabela\"><table><thead><tr><th>Código</th><th class=\"num\">Vezes</th>"
            "<th>Primeira</th><th>Última</th><th>Terminais</th></tr></thead><tbody>";
        for (const NotFoundCode& code : codes) {
            content += "<tr><td class=\"codigo\">" + ShownText(code.code) + (code.codeCut ? "…" : "") +
                       "</td><td class=\"num\">" + Count(code.count) + "</td><td>" + LocalTime(code.first) +
                       "</td><td>" + LocalTime(code.last) + "</td><td>" + Terminals(code.terminals) + "</td></tr>";
        }
        content += "</tbody></table></div>";
    }
    return {200, Page("Não encontrados", "/nao-encontrados", &session, content)};
}

// The same list as NotFoundCodes, as a download. Dates are written year first, so that they also
// sort correctly as text. With the statistics off the file still has its header row, so an
// importer finds the columns it expects.
AdminReply AdminSite::NotFoundCsv() {
    AdminReply reply;
    reply.contentType = "text/csv; charset=utf-8";
    reply.contentDisposition = "attachment; filename=\"nao-encontrados.csv\"";
    reply.body = "barcode,count,first,last,terminals\r\n";
    if (!lookups_) return reply;
    for (const NotFoundCode& code : lookups_->Copy().NotFound()) {
        std::string terminals;
        // Joined raw with spaces into one cell; CsvCell below cleans and quotes the result.
        for (const std::string& terminal : code.terminals) terminals += (terminals.empty() ? "" : " ") + terminal;
        reply.body += CsvCell(code.code) + "," + std::to_string(code.count) + "," +
                      LocalTime(code.first, "%Y-%m-%d %H:%M") + "," + LocalTime(code.last, "%Y-%m-%d %H:%M") + "," +
                      CsvCell(terminals) + "\r\n";
    }
    return reply;
}

AdminReply AdminSite::CatalogueSearch(const AdminRequest& request, const Session& session) {
    const std::string asked = QueryValue(request, "q");
    const std::string query(Trim(asked));
    std::size_t page = 1;
    // At most six digits, so stoul can neither throw nor overflow. Anything else means page 1, and
    // so does 0.
    if (const std::string text = QueryValue(request, "pagina");
        !text.empty() && text.size() < 7 && std::all_of(text.begin(), text.end(), IsDigit)) {
        page = std::max<std::size_t>(1, std::stoul(text));
    }
    std::vector<std::string> words;
    {
        // Split after folding, so the words compare with descriptions folded the same way.
        // Barcodes are compared with the query as typed, trimmed only.
        std::istringstream in(FoldForSearch(query));
        for (std::string word; in >> word;) words.push_back(word);
    }
    // The barcodes this server answers for that match, in barcode order.
    std::vector<std::string> matches;
    catalogue_.ForEach([&](const Product& product) {
        if (!product.store.empty() && product.store != settings_.store) return;
        // A barcode can have both a network row and one for this store. Comparing with the last
        // match alone removes the duplicate, which holds only while ForEach gives equal barcodes
        // next to each other.
        if (!matches.empty() && matches.back() == product.barcode) return;
        // An empty query lists everything. The description is folded only when the barcode did not
        // match, which spares that work for rows already found.
        bool match = query.empty() || product.barcode.find(query) != std::string::npos;
        if (!match && !words.empty()) {
            const std::string folded = FoldForSearch(product.description);
            // Every word must occur, in any order and also inside longer words.
            match = std::all_of(words.begin(), words.end(),
                                [&](const std::string& word) { return folded.find(word) != std::string::npos; });
        }
        if (match) matches.push_back(product.barcode);
    });
    // Rounds up: with a page size of 20, 41 matches give (41 + 19) / 20 = 3 pages. No matches
    // still give one page, so the clamp below never yields 0. The page size must not be zero.
    const std::size_t pages = std::max<std::size_t>(1, (matches.size() + settings_.pageSize - 1) / settings_.pageSize);
    page = std::min(page, pages);

    std::string content =
        "<form method=\"get\" action=\"/catalogo\" class=\"busca\" role=\"search\">"
        "<label for=\"q\">Código ou palavras da descrição</label><div class=\"linha\">"
        "<input type=\"search\" id=\"q\" name=\"q\" value=\"" +
        HtmlEscape(Printable(query, 200)) + "\"><button type=\"submit\">Buscar</button></div></form>";
    content += "<p class=\"nota\">Cada produto aparece como o terminal o mostra (separador decimal <code>" +
               std::string(1, settings_.decimalSeparator) +
               "</code>: os terminais precisam usar o mesmo, senão dizem que o produto não foi encontrado).</p>";
    content += "<p>" + Count(matches.size()) + (matches.size() == 1 ? " produto" : " produtos") + "</p>";
    content += "<ul class=\"visores\">";
    const std::size_t first = (page - 1) * settings_.pageSize;
    for (std::size_t i = first; i < std::min(matches.size(), first + settings_.pageSize); ++i) {
        std::optional<PageFields> fields;
        try {
            // Looked up for the rows of this page only, through the price service, so the row
            // shows its formatted fields and not the raw product. A catalogue error leaves fields
            // empty: that row gets the not-found text and the rest of the page still comes.
            fields = service_.Lookup(matches[i]);
        } catch (const CatalogueError&) {
        }
        content += "<li class=\"visor\"><div class=\"codigo\">" + ShownText(matches[i]) + "</div>";
        if (fields) {
            content += "<div class=\"descricao\">" + ShownText(fields->descricao, 400) +
                       "</div><div class=\"precos\">" + "<span><small>" + ShownText(fields->label1) + "</small> " +
                       ShownText(fields->preco1) + "</span><span><small>" + ShownText(fields->label2) + "</small> " +
                       ShownText(fields->preco2) + "</span></div>";
        } else {
            content += "<div class=\"descricao\">O terminal diria: não foi encontrado</div>";
        }
        content += "</li>";
    }
    content += "</ul>";
    if (pages > 1) {
        content += "<nav class=\"paginas\">";
        // Escaped twice over: the query for the URL, and the ampersand as an entity because the
        // address stands inside an HTML attribute.
        const std::string base = "/catalogo?q=" + QueryEscape(query) + "&amp;pagina=";
        if (page > 1) content += "<a href=\"" + base + std::to_string(page - 1) + "\">‹ anterior</a>";
        content += "<span>página " + std::to_string(page) + " de " + std::to_string(pages) + "</span>";
        if (page < pages) content += "<a href=\"" + base + std::to_string(page + 1) + "\">próxima ›</a>";
        content += "</nav>";
    }
    return {200, Page("Catálogo", "/catalogo", &session, content)};
}

// The status is always 200, so callers reporting an error take only the body and set their own.
// message goes in as HTML and must be escaped already. The token field stands before the file, so
// it has been read even when a large upload is cut off, and the answer is then the size message
// and not the 403 of a missing token.
AdminReply AdminSite::ImportForm(const Session& session, const std::string& message) {
    std::string content = message;
    content += "<form method=\"post\" action=\"/importar\" enctype=\"multipart/form-data\" class=\"cartao\">" +
               Hidden("token", session.formToken) +
               "<label for=\"arquivo\">Arquivo CSV (UTF-8; cabeçalho "
               "<code>barcode,description,label1,price1,label2,price2</code>)</label>"
               "<input type=\"file\" id=\"arquivo\" name=\"arquivo\" accept=\".csv,text/csv\" required>"
               "<button type=\"submit\">Conferir</button>"
               "<p class=\"nota\">Nada muda antes da confirmação: primeiro a página mostra o que entra, o que muda e "
               "o que sai. A carga substitui o catálogo inteiro.</p></form>";
    return {200, Page("Importar", "/importar", &session, content)};
}

// Changes nothing in the catalogue: it compares the file with it, shows the differences and leaves
// the result in the session for ImportConfirm.
AdminReply AdminSite::ImportUpload(const AdminRequest& request, Session& session) {
    if (request.fileTooLarge) {
        return {413, ImportForm(session, "<p class=\"aviso erro\">O arquivo é grande demais.</p>").body};
    }
    // Both empty means that no file was chosen. A named file without content goes on to the
    // preview, where the lack of products is reported.
    if (request.fileName.empty() && request.file.empty()) {
        return {400, ImportForm(session, "<p class=\"aviso erro\">Escolha um arquivo.</p>").body};
    }
    // Shared, because the session keeps it after this request has ended.
    auto preview = std::make_shared<ImportPreview>(PreviewCsv(request.file, request.fileName, catalogue_, stored_));
    const char separator = settings_.decimalSeparator;
    std::string content = "<p>Arquivo <strong>" + ShownText(preview->fileName) +
                          "</strong>: " + Counted(preview->products.size(), "produto", "produtos") + ".</p>";
    content += "<div class=\"resumo\"><span class=\"novo\">" + Counted(preview->added.size(), "novo", "novos") +
               "</span><span class=\"muda\">" + Counted(preview->changed.size(), "alterado", "alterados") +
               "</span><span class=\"sai\">" + Counted(preview->removed.size(), "removido", "removidos") +
               "</span><span>" + Counted(preview->unchanged, "igual", "iguais") + "</span></div>";
    if (preview->problemCount > 0) {
        content += "<section class=\"cartao erro\"><h2>Problemas (" + Count(preview->problemCount) +
                   ")</h2><p>Corrija o arquivo e envie de novo; nada foi carregado.</p><ul class=\"problemas\">";
        for (const std::string& problem : preview->problems) content += "<li>" + ShownText(problem, 400) + "</li>";
        content += "</ul></section>";
    } else if (preview->products.empty()) {
        content += "<p class=\"aviso erro\">O arquivo não tem produtos; o catálogo ficaria vazio.</p>";
    }
    // Shows at most 200 rows, with a note of how many were left out: 250 products give 200 rows
    // and "e mais 50". An empty list gives no section at all. title and cls go in unescaped and
    // are fixed texts here.
    const auto table = [&](const std::string& title, const std::string& cls, const std::vector<Product>& products) {
        if (products.empty()) return std::string();
        std::string t = "<section class=\"cartao\"><h2 class=\"" + cls + "\">" + title +
                        "</h2><div class=\"tabela\"><table><thead><tr><th>Código</th><th>Descrição</th>"
                        "<th class=\"num\">Preço 1</th><th class=\"num\">Preço 2</th><th>Loja</th></tr></thead><tbody>";
        for (std::size_t i = 0; i < std::min<std::size_t>(products.size(), 200); ++i)
            t += "<tr>" + ProductCells(products[i], separator) + "</tr>";
        t += "</tbody></table></div>";
        if (products.size() > 200) t += "<p class=\"nota\">e mais " + Count(products.size() - 200) + "</p>";
        return t + "</section>";
    };
    content += table("Novos", "novo", preview->added);
    if (!preview->changed.empty()) {
        content +=
            "<section class=\"cartao\"><h2 class=\"muda\">Alterados</h2><div class=\"tabela\"><table><thead><tr>"
            "<th>Código</th><th>Descrição</th><th class=\"num\">Preço 1</th><th class=\"num\">Preço 2</th>"
            "<th>Loja</th></tr></thead><tbody>";
        // Two rows for each change, the old product above the new, for at most 200 changes.
        for (std::size_t i = 0; i < std::min<std::size_t>(preview->changed.size(), 200); ++i) {
            const auto& [before, after] = preview->changed[i];
            content += "<tr class=\"antes\">" + ProductCells(before, separator) + "</tr><tr>" +
                       ProductCells(after, separator) + "</tr>";
        }
        content += "</tbody></table></div></section>";
    }
    content += table("Removidos", "sai", preview->removed);
    if (preview->CanApply()) {
        content += "<form method=\"post\" action=\"/importar/confirmar\" class=\"cartao confirmar\">" +
                   Hidden("token", session.formToken) +
                   "<p>Confirmar carrega exatamente o que está acima, de uma vez. Se o catálogo mudar antes, nada é "
                   "carregado.</p><button type=\"submit\">Confirmar a carga</button> <a href=\"/importar\">Cancelar</a>"
                   "</form>";
        // The confirmation form carries nothing but the token; what will be loaded is this object
        // on the server. A session holds one preview, so a newer one takes its place.
        session.preview = preview;
    } else {
        // Also drops the preview of an earlier upload, so that a confirmation cannot load a file
        // other than the last one sent.
        session.preview.reset();
        content += "<p><a class=\"botao\" href=\"/importar\">Enviar outro arquivo</a></p>";
    }
    // 422 when the file has problems; a file without problems but also without products is
    // answered with 200.
    return {preview->problemCount > 0 ? 422 : 200, Page("Conferir a importação", "/importar", &session, content)};
}

AdminReply AdminSite::ImportConfirm(Session& session) {
    // Taken out of the session before it is applied, so a preview is used at most once: a second
    // click on the button finds none and gets the 409. After a failure the file must be sent
    // again.
    const std::shared_ptr<const ImportPreview> preview = std::move(session.preview);
    session.preview.reset();
    if (!preview) {
        return {409, ImportForm(session, "<p class=\"aviso erro\">Não há importação esperando confirmação.</p>").body};
    }
    try {
        // Held for the load alone and released at the end of the try block, before any reply is
        // built.
        const std::lock_guard load(loadMutex_);
        ApplyPreview(*preview, catalogue_, stored_);
    } catch (const CatalogueError& e) {
        log_(std::string("admin page: the import failed: ") + e.what());
        // The error text comes from outside this page, so it is escaped and limited in length
        // before it goes into the message.
        return {500, ImportForm(session, "<p class=\"aviso erro\">A carga falhou: " + ShownText(e.what(), 400) +
                                             ". O catálogo ficou como estava.</p>")
                         .body};
    } catch (const ServerError&) {
        // Any other ServerError from ApplyPreview is reported as a catalogue that changed since
        // the preview, with 409 and not 500: sending the file again makes a new comparison.
        return {409, ImportForm(session,
                                "<p class=\"aviso erro\">O catálogo mudou depois da conferência; nada foi carregado. "
                                "Envie o arquivo de novo.</p>")
                         .body};
    }
    log_("admin page: imported " + std::to_string(preview->products.size()) + " products from " +
         Printable(preview->fileName));
    // The counts come from the preview, which the local pointer keeps alive although the session
    // no longer holds it.
    return {200, Page("Importação concluída", "/importar", &session,
                      "<p class=\"aviso ok\">" + Count(preview->products.size()) + " produtos carregados de <strong>" +
                          ShownText(preview->fileName) + "</strong>: " + Count(preview->added.size()) + " novos, " +
                          Count(preview->changed.size()) + " alterados, " + Count(preview->removed.size()) +
                          " removidos.</p><p><a href=\"/catalogo\">Ver o catálogo</a></p>")};
}

}  // namespace prelume::server
