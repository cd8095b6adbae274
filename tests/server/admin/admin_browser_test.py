#!/usr/bin/python3
"""The shop's page in a real browser (Debian's chromium, headless, through
chromium-driver and python3-selenium), against a real prelume-server started
on free loopback ports in a temporary folder.

CTest runs it with PRELUME_SERVER_BIN and PRELUME_QUERY_BIN; SCREENSHOTS_DIR,
when set, keeps a picture of each page at a laptop's and a phone's width.
"""
import http.client
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SERVER = os.environ.get("PRELUME_SERVER_BIN", "prelume-server")
QUERY = os.environ.get("PRELUME_QUERY_BIN", "prelume-query")
SHOTS = os.environ.get("SCREENSHOTS_DIR")
PASSWORD = "senha-da-loja-42"
MISSING = "7891234567895"  # not in the catalogue until the import below
HOSTILE = b"<script>alert(1)</script>\"'\x00\xff\xfe"
# A bound on every wait for the server's background work (the statistics are
# taken in every second); the product's own intervals stay as they are.
WAIT = 20

CATALOGUE_CSV = (
    "barcode,description,label1,price1,label2,price2\n"
    "7899567248924,ARROZ TIPO 1 5KG,Varejo,\"24,90\",Atacado,\"22,50\"\n"
    "7896005800010,FEIJÃO CARIOCA 1KG,Varejo,\"8,49\",Atacado,\"7,99\"\n"
    "7891000100103,AÇÚCAR REFINADO 1KG,Varejo,\"4,79\",,\n"
)


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def free_run(*args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=60)


class ShopPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="prelume-admin-")
        cls.catalogue = os.path.join(cls.folder, "catalogue.db")
        source = os.path.join(cls.folder, "start.csv")
        with open(source, "w", encoding="utf-8") as f:
            f.write(CATALOGUE_CSV)
        done = free_run(SERVER, "import", source, "--catalogue", cls.catalogue)
        assert done.returncode == 0, done.stderr
        done = free_run(SERVER, "admin-password", "--catalogue", cls.catalogue, stdin=(PASSWORD + "\n").encode())
        assert done.returncode == 0, done.stderr
        cls.log = open(os.path.join(cls.folder, "server.log"), "w+b")
        cls.server = subprocess.Popen(
            [SERVER, "serve", "--catalogue", cls.catalogue, "--listen", "127.0.0.1:0", "--admin-listen",
             "127.0.0.1:0", "--lookup-stats", os.path.join(cls.folder, "lookups.db"), "--quiet",
             # prelume-query reads prices with the C locale's separator, as a terminal under C would.
             "--decimal-separator", "."],
            stdout=subprocess.DEVNULL, stderr=cls.log, env=dict(os.environ, TZ="America/Sao_Paulo"))
        deadline = time.time() + WAIT
        cls.port = cls.admin_port = None
        while time.time() < deadline and not cls.port:
            text = read_text(cls.log.name)
            admin = re.search(r"shop's page on http://127\.0\.0\.1:(\d+)", text)
            terminals = re.search(r"listening on 127\.0\.0\.1:(\d+)", text)
            if admin and terminals:
                cls.admin_port, cls.port = int(admin.group(1)), int(terminals.group(1))
            time.sleep(0.05)
        assert cls.port, read_text(cls.log.name)
        cls.base = "http://127.0.0.1:%d" % cls.admin_port

        options = Options()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1280,900", "--lang=pt-BR", "--no-proxy-server"):
            options.add_argument(arg)
        cls.browser = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                       options=options)
        cls.browser.set_page_load_timeout(WAIT)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.terminate()
        cls.server.wait(timeout=WAIT)
        cls.log.close()
        if os.environ.get("KEEP_FOLDER"):
            print("kept", cls.folder)
        else:
            shutil.rmtree(cls.folder, ignore_errors=True)

    # -- helpers -------------------------------------------------------------

    def raw(self, method, path, body=None, headers=None, port=None):
        """One request without a browser: status, headers, body."""
        connection = http.client.HTTPConnection("127.0.0.1", port or self.admin_port, timeout=WAIT)
        connection.putrequest(method, path, skip_accept_encoding=True)
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        if body is not None:
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders(body)
        reply = connection.getresponse()
        data = reply.read()
        connection.close()
        return reply.status, reply.headers, data

    def sign_in(self, password=PASSWORD):
        self.browser.get(self.base + "/entrar")
        field = self.browser.find_element(By.ID, "senha")
        field.clear()
        field.send_keys(password)
        field.submit()

    def signed_in(self):
        self.browser.get(self.base + "/")
        if self.browser.current_url.endswith("/entrar"):
            self.sign_in()
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, "Início")

    def query(self, code):
        """The terminal's own query, by prelume-query: its output and exit code."""
        done = subprocess.run((QUERY, "--check", "127.0.0.1", str(self.port), "--", code), capture_output=True,
                              timeout=60, env=dict(os.environ, LC_ALL="C.UTF-8"))
        return done.stdout.decode("utf-8", "replace"), done.returncode

    def wait_for(self, check, what):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            try:
                if check():
                    return
            except WebDriverException:
                pass  # the page was being replaced; look again
            time.sleep(0.3)
        self.fail("not within %d s: %s" % (WAIT, what))

    def shoot(self, name):
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        for width, label in ((1280, "laptop"), (390, "phone")):
            self.browser.set_window_size(width, 900)
            height = self.browser.execute_script("return document.documentElement.scrollHeight")
            self.browser.set_window_size(width, min(max(height + 120, 600), 4000))
            self.browser.save_screenshot(os.path.join(SHOTS, "%s-%s.png" % (name, label)))
        self.browser.set_window_size(1280, 900)

    def no_script_ran(self):
        try:
            self.browser.switch_to.alert
        except NoAlertPresentException:
            pass
        else:
            self.fail("a script ran: an alert is open")
        self.assertEqual(self.browser.find_elements(By.TAG_NAME, "script"), [])

    # -- tests ---------------------------------------------------------------

    def test_1_every_page_needs_a_session(self):
        for method, path in (("GET", "/"), ("GET", "/nao-encontrados"), ("GET", "/nao-encontrados.csv"),
                             ("GET", "/catalogo?q=arroz"), ("GET", "/importar"), ("GET", "/sair"),
                             ("POST", "/importar"), ("POST", "/importar/confirmar"), ("GET", "/qualquer")):
            status, headers, body = self.raw(method, path, b"" if method == "POST" else None,
                                             {"Cookie": "prelume_sessao=" + "0" * 64})
            self.assertEqual((status, headers["Location"]), (303, "/entrar"), path)
            self.assertNotIn(b"ARROZ", body)
        self.browser.delete_all_cookies()
        self.browser.get(self.base + "/nao-encontrados")
        self.assertTrue(self.browser.current_url.endswith("/entrar"))
        self.shoot("entrar")

    def test_2_login_refused_then_accepted(self):
        self.browser.delete_all_cookies()
        self.sign_in("senha-errada")
        self.assertTrue(self.browser.current_url.endswith("/entrar"))
        self.assertIn("Senha incorreta", self.browser.find_element(By.CSS_SELECTOR, ".aviso").text)
        self.assertIn("failed login from 127.0.0.1 (1 in a row)", read_text(self.log.name))
        self.assertNotIn("senha-errada", read_text(self.log.name))
        # Without a browser: a wrong password is 401, and no session comes of it.
        status, headers, body = self.raw("GET", "/entrar")
        cookie = headers["Set-Cookie"].split(";")[0]
        token = re.search(rb'name="token" value="([0-9A-F]+)"', body).group(1).decode()
        status, headers, _ = self.raw("POST", "/entrar", ("token=%s&senha=nada" % token).encode(),
                                      {"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 401)
        self.assertEqual(self.raw("GET", "/", headers={"Cookie": cookie})[0], 303)

        self.sign_in(PASSWORD)
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, "Início")
        cookie = self.browser.get_cookie("prelume_sessao")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.assertFalse(cookie["secure"])  # plain HTTP here; HTTPS adds Secure (see the HTTPS test)
        self.assertIn("expiry", cookie)
        self.assertNotIn(PASSWORD, read_text(self.log.name))

    def test_3_missing_code_listed_until_an_import_adds_it(self):
        self.signed_in()
        text, code = self.query(MISSING)
        self.assertEqual(code, 1, text)
        self.assertIn("não foi encontrado", text)

        def listed():
            self.browser.get(self.base + "/nao-encontrados")
            return MISSING in self.browser.find_element(By.TAG_NAME, "main").text
        self.wait_for(listed, MISSING + " in Não encontrados")
        row = self.browser.find_element(By.XPATH, "//td[text()='%s']/.." % MISSING)
        self.assertIn("127.0.0.1", row.text)
        self.shoot("nao-encontrados")
        self.browser.get(self.base + "/")
        self.shoot("inicio")

        upload = os.path.join(self.folder, "novos.csv")
        with open(upload, "w", encoding="utf-8") as f:
            f.write(CATALOGUE_CSV + MISSING + ",CAFÉ TORRADO 500G,Varejo,\"18,90\",Atacado,\"17,50\"\n")
        self.browser.get(self.base + "/importar")
        self.browser.find_element(By.ID, "arquivo").send_keys(upload)
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/importar'] button").click()
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, ".resumo"), "the preview")
        summary = self.browser.find_element(By.CSS_SELECTOR, ".resumo").text
        self.assertIn("1 novo", summary)
        self.assertIn("0 removidos", summary)
        self.shoot("importar-conferir")
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/importar/confirmar'] button").click()
        self.wait_for(lambda: "Importação concluída" in self.browser.find_element(By.TAG_NAME, "h1").text,
                      "the confirmed load")

        text, code = self.query(MISSING)
        self.assertEqual(code, 0, text)
        self.assertIn("CAFÉ TORRADO 500G", text)
        self.wait_for(lambda: not listed(), MISSING + " leaves Não encontrados")

    def test_4_hostile_code_is_shown_as_text(self):
        self.signed_in()
        status, _, _ = self.raw("GET", "/barcode?param=" + urllib.parse.quote_from_bytes(HOSTILE), port=self.port)
        self.assertEqual(status, 404)

        def listed():
            self.browser.get(self.base + "/nao-encontrados")
            return "alert(1)" in self.browser.find_element(By.TAG_NAME, "main").text
        self.wait_for(listed, "the hostile code in Não encontrados")
        self.no_script_ran()
        cell = self.browser.find_element(By.XPATH, "//td[contains(text(), 'alert(1)')]")
        self.assertEqual(cell.text, "<script>alert(1)</script>\"'\\x00\\xFF\\xFE")
        self.browser.get(self.base + "/catalogo?q=" + urllib.parse.quote_from_bytes(HOSTILE))
        self.no_script_ran()
        # The HTTP library ends a query value at a NUL; what came before it is shown as text.
        self.assertEqual(self.browser.find_element(By.ID, "q").get_attribute("value"), "<script>alert(1)</script>\"'")
        # The CSV for the ERP carries it readable, quoted, never as markup.
        status, _, body = self.raw("GET", "/nao-encontrados.csv",
                                   headers={"Cookie": "prelume_sessao=" + self.browser.get_cookie("prelume_sessao")["value"]})
        self.assertEqual(status, 200)
        self.assertIn(b'"<script>alert(1)</script>""\'\\x00\\xFF\\xFE"', body)

    def test_5_search_ignores_case_and_accents(self):
        self.signed_in()
        self.browser.get(self.base + "/catalogo?q=feijao")
        shown = self.browser.find_element(By.CSS_SELECTOR, ".visores").text
        self.assertIn("FEIJÃO CARIOCA 1KG", shown)
        self.assertIn("8.49", shown)
        self.assertNotIn("ARROZ", shown)
        self.browser.get(self.base + "/catalogo?q=acucar")
        self.assertIn("AÇÚCAR REFINADO 1KG", self.browser.find_element(By.CSS_SELECTOR, ".visores").text)
        self.browser.get(self.base + "/catalogo")
        self.shoot("catalogo")

    def test_6_upload_with_a_bad_line_changes_nothing(self):
        self.signed_in()
        before, _ = self.query("7899567248924")
        upload = os.path.join(self.folder, "ruim.csv")
        with open(upload, "w", encoding="utf-8") as f:
            f.write("barcode,description,label1,price1\n7899567248924,ARROZ,Varejo,\"19,90\"\n"
                    "7896005800010,FEIJÃO,Varejo,muito\n")
        self.browser.get(self.base + "/importar")
        self.browser.find_element(By.ID, "arquivo").send_keys(upload)
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/importar'] button").click()
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, ".problemas"), "the preview's problems")
        problems = self.browser.find_element(By.CSS_SELECTOR, ".problemas").text
        self.assertIn("line 3, column price1", problems)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "form[action='/importar/confirmar']"), [])
        self.shoot("importar-problemas")
        self.assertEqual(self.query("7899567248924")[0], before)

    def test_7_post_without_form_token_is_refused(self):
        self.signed_in()
        cookie = "prelume_sessao=" + self.browser.get_cookie("prelume_sessao")["value"]
        boundary = "xYzzY"
        body = ("--%s\r\nContent-Disposition: form-data; name=\"arquivo\"; filename=\"x.csv\"\r\n"
                "Content-Type: text/csv\r\n\r\nbarcode,description,label1,price1\r\n1,X,Varejo,1\r\n--%s--\r\n"
                % (boundary, boundary)).encode()
        for token in ("", "token=" + "A" * 64):
            extra = body if not token else body.replace(
                b"--xYzzY--", b"--xYzzY\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" +
                token[6:].encode() + b"\r\n--xYzzY--")
            status, _, page = self.raw("POST", "/importar", extra,
                                       {"Cookie": cookie, "Content-Type": "multipart/form-data; boundary=" + boundary})
            self.assertEqual(status, 403, token)
            self.assertIn("Nada foi alterado".encode(), page)
        status, _, _ = self.raw("POST", "/sair", b"", {"Cookie": cookie})
        self.assertEqual(status, 403)
        self.assertEqual(self.raw("GET", "/", headers={"Cookie": cookie})[0], 200)  # still signed in

    def test_8_sign_out_ends_the_session(self):
        self.signed_in()
        cookie = "prelume_sessao=" + self.browser.get_cookie("prelume_sessao")["value"]
        self.browser.find_element(By.CSS_SELECTOR, "form.sair button").click()
        self.wait_for(lambda: self.browser.current_url.endswith("/entrar"), "the login form after signing out")
        self.assertEqual(self.raw("GET", "/", headers={"Cookie": cookie})[0], 303)

    def test_9_confirm_loads_nothing_when_the_catalogue_changed_in_between(self):
        self.signed_in()
        upload = os.path.join(self.folder, "atrasado.csv")
        with open(upload, "w", encoding="utf-8") as f:
            f.write("barcode,description,label1,price1\n7899567248924,ARROZ DO PAINEL,Varejo,\"1,00\"\n")
        self.browser.get(self.base + "/importar")
        self.browser.find_element(By.ID, "arquivo").send_keys(upload)
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/importar'] button").click()
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "form[action='/importar/confirmar']"),
                      "the preview's confirmation")
        # Meanwhile the night's import (another process) loads the catalogue.
        other = os.path.join(self.folder, "noite.csv")
        with open(other, "w", encoding="utf-8") as f:
            f.write("barcode,description,label1,price1\n7899567248924,ARROZ DA NOITE,Varejo,\"2,00\"\n")
        done = free_run(SERVER, "import", other, "--catalogue", self.catalogue)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.browser.find_element(By.CSS_SELECTOR, "form[action='/importar/confirmar'] button").click()
        self.wait_for(lambda: "mudou" in self.browser.find_element(By.TAG_NAME, "main").text, "the refusal")
        self.assertIn("nada foi carregado", self.browser.find_element(By.TAG_NAME, "main").text)
        self.wait_for(lambda: "ARROZ DA NOITE" in self.query("7899567248924")[0], "the night's import served")


class ShopPageHttps(unittest.TestCase):
    """--admin-certificate and --admin-key: the page over TLS, with a certificate made here by openssl."""

    def test_https_page_and_secure_cookie(self):
        folder = tempfile.mkdtemp(prefix="prelume-admin-tls-")
        try:
            certificate, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            made = free_run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                            certificate)
            self.assertEqual(made.returncode, 0, made.stderr)
            log_path = os.path.join(folder, "server.log")
            with open(log_path, "wb") as log:
                server = subprocess.Popen(
                    [SERVER, "serve", "--catalogue", os.path.join(folder, "catalogue.db"), "--listen", "127.0.0.1:0",
                     "--admin-listen", "127.0.0.1:0", "--admin-certificate", certificate, "--admin-key", key,
                     "--lookup-stats", os.path.join(folder, "lookups.db"), "--quiet"],
                    stdout=subprocess.DEVNULL, stderr=log)
            try:
                deadline, port = time.time() + WAIT, None
                while time.time() < deadline and not port:
                    found = re.search(r"shop's page on https://127\.0\.0\.1:(\d+)", read_text(log_path))
                    port = found and int(found.group(1))
                    time.sleep(0.05)
                self.assertTrue(port, read_text(log_path))
                context = ssl.create_default_context(cafile=certificate)
                connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=WAIT)
                connection.request("GET", "/entrar")
                reply = connection.getresponse()
                reply.read()
                self.assertEqual(reply.status, 200)
                cookie = reply.headers["Set-Cookie"]
                for flag in ("HttpOnly", "SameSite=Strict", "Secure", "Max-Age="):
                    self.assertIn(flag, cookie)
                connection.close()
                # Plain HTTP on the TLS port gets no page.
                plain = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
                with self.assertRaises((http.client.HTTPException, ConnectionError)):
                    plain.request("GET", "/entrar")
                    plain.getresponse().read()
                plain.close()
            finally:
                server.terminate()
                server.wait(timeout=WAIT)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
