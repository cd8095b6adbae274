// The look of the shop's page: one style sheet, no outside fonts or files.
#include "server/admin/admin_site.h"

namespace prelume::server {

const std::string& AdminStyleSheet() {
    // Built on the first call; if several threads arrive together, one builds it and the others
    // wait. The raw string ends at the first )CSS", so quotes and brackets need no escapes, but
    // that sequence must not occur in the sheet. Order matters where selectors weigh the same: the
    // max-width block stays last, since its rules override the earlier main, header and th, td
    // only by coming later. With a 16px rem, a full-width main leaves 1061.6px inside its padding,
    // so .grade fits three 260px columns with 16px gaps, each widened to 343.2px; a fourth would
    // need 1088px.
    static const std::string kSheet = R"CSS(
:root { --fundo: #f3f5f8; --cartao: #fff; --texto: #1d2733; --suave: #5b6675; --linha: #d9dee5;
        --marca: #1f4e79; --ok: #2f7d5b; --erro: #b3261e; --muda: #a15c00; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.45 system-ui, "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", sans-serif;
       background: var(--fundo); color: var(--texto); }
header { background: var(--marca); color: #fff; display: flex; flex-wrap: wrap; align-items: center;
         gap: .5rem 1.5rem; padding: .6rem 1.2rem; }
.marca { font-weight: 700; font-size: 1.15rem; letter-spacing: .02em; }
.marca span { font-weight: 400; opacity: .8; margin-left: .3rem; font-size: .95rem; }
nav { display: flex; flex-wrap: wrap; align-items: center; gap: .25rem; }
header nav a { color: #fff; text-decoration: none; padding: .35rem .7rem; border-radius: 6px; }
header nav a:hover { background: rgba(255,255,255,.15); }
header nav a[aria-current=page] { background: rgba(255,255,255,.22); font-weight: 600; }
form.sair { margin: 0 0 0 .5rem; }
form.sair button { background: transparent; border: 1px solid rgba(255,255,255,.6); color: #fff; padding: .3rem .8rem; }
main { max-width: 1100px; margin: 0 auto; padding: 1rem 1.2rem 2rem; }
h1 { font-size: 1.5rem; margin: .6rem 0 1rem; }
h2 { font-size: 1.05rem; margin: 0 0 .6rem; color: var(--marca); }
footer { text-align: center; color: var(--suave); font-size: .8rem; padding: 1rem; }
.grade { display: grid; grid-template-columns: repeat(auto-fit, minmax(260px, 1fr)); gap: 1rem; margin-bottom: 1rem; }
.cartao { background: var(--cartao); border: 1px solid var(--linha); border-radius: 10px; padding: 1rem 1.1rem;
          margin-bottom: 1rem; box-shadow: 0 1px 2px rgba(0,0,0,.04); }
.cartao.erro { border-color: var(--erro); }
dl { display: grid; grid-template-columns: max-content 1fr; gap: .3rem .9rem; margin: 0; }
dt { color: var(--suave); }
dd { margin: 0; overflow-wrap: anywhere; }
dd.ok { color: var(--ok); } dd.erro { color: var(--erro); font-weight: 600; }
.tabela { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: .95rem; }
th, td { text-align: left; padding: .45rem .6rem; border-bottom: 1px solid var(--linha); vertical-align: top; }
th { white-space: nowrap; color: var(--suave); font-weight: 600; font-size: .85rem; text-transform: uppercase; letter-spacing: .03em; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
.codigo { font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
td.codigo { white-space: nowrap; }
.visor .codigo { overflow-wrap: anywhere; }
tr.antes td { color: var(--suave); text-decoration: line-through; border-bottom: 0; }
label { display: block; font-weight: 600; margin-bottom: .35rem; }
input[type=password], input[type=search], input[type=file] { font: inherit; padding: .5rem .6rem; width: 100%;
       border: 1px solid #b8c1cc; border-radius: 6px; background: #fff; margin-bottom: .8rem; }
button, .botao { font: inherit; background: var(--marca); color: #fff; border: 0; border-radius: 6px;
                 padding: .5rem 1.1rem; cursor: pointer; text-decoration: none; display: inline-block; }
button:hover, .botao:hover { filter: brightness(1.1); }
.entrar { max-width: 360px; }
.busca .linha { display: flex; gap: .5rem; }
.busca .linha input { margin: 0; }
.aviso { padding: .6rem .9rem; border-radius: 6px; background: #eef2f7; }
.aviso.erro { background: #fbeaea; color: var(--erro); }
.aviso.ok { background: #e8f4ee; color: var(--ok); }
.nota { color: var(--suave); font-size: .9rem; }
.visores { list-style: none; padding: 0; display: grid; grid-template-columns: repeat(auto-fill, minmax(280px, 1fr));
           gap: .8rem; }
.visor { background: #12233a; color: #e9f1ff; border-radius: 10px; padding: .8rem 1rem; }
.visor .codigo { color: #9fb7d6; font-size: .85rem; }
.visor .descricao { font-weight: 600; margin: .3rem 0 .5rem; overflow-wrap: anywhere; }
.visor .precos { display: flex; justify-content: space-between; gap: .5rem; font-size: 1.2rem; font-weight: 700; }
.visor small { display: block; font-size: .75rem; font-weight: 400; color: #9fb7d6; }
.paginas { gap: 1rem; justify-content: center; margin-top: 1rem; }
.resumo { display: flex; flex-wrap: wrap; gap: .5rem; margin-bottom: 1rem; }
.resumo span { background: #fff; border: 1px solid var(--linha); border-radius: 999px; padding: .25rem .8rem; }
.novo { color: var(--ok); } .muda { color: var(--muda); } .sai { color: var(--erro); }
.problemas li { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: .9rem; overflow-wrap: anywhere; }
.grafico { width: 100%; height: auto; display: block; }
.legenda { font-size: .85rem; color: var(--suave); }
.legenda span { display: inline-block; width: .8rem; height: .8rem; border-radius: 2px; vertical-align: -1px;
                margin: 0 .25rem 0 .6rem; }
.legenda .achou { background: #2f7d5b; } .legenda .faltou { background: #d9822b; }
code { background: #eef2f7; padding: 0 .25rem; border-radius: 4px; }
@media (max-width: 600px) {
  main { padding: .6rem .7rem 1.5rem; }
  header { padding: .5rem .7rem; }
  th, td { padding: .4rem .35rem; }
}
)CSS";
    // The reference stays valid until static objects are destroyed at exit, and the string is
    // const, so callers share it without a lock. Storing it in AdminReply::body makes a copy,
    // because that field is a string of its own.
    return kSheet;
}

}  // namespace prelume::server
