#!/usr/bin/env python3
"""The web page that the browser typing tests type into, and the loopback server that serves it.

Prints the page's address, then one line for each report of the page: "ready" once it has loaded with the focus in
its first field, and "<first field>|<second field>" on each Enter in either field, after which both are emptied and
the focus goes back to the first (Tab moves the focus as the browser does). Argument: the page's title."""
import http.server
import sys

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body>
<input id="first" autocomplete="off" spellcheck="false" autofocus>
<input id="second" autocomplete="off" spellcheck="false">
<script>
const first = document.getElementById("first"), second = document.getElementById("second");
let sent = Promise.resolve();
// One report at a time, in order; one that fails does not hold up the next.
function report(text) {{
  sent = sent.then(() => fetch("/report", {{method: "POST", body: text}})).catch(() => {{}});
}}
for (const field of [first, second]) {{
  field.addEventListener("keydown", event => {{
    if (event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    report(first.value + "|" + second.value);
    first.value = "";
    second.value = "";
    first.focus();
  }});
}}
window.addEventListener("load", () => {{ first.focus(); report("ready"); }});
</script>
</body></html>
"""


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGE.format(title=self.server.title).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        text = self.rfile.read(int(self.headers["Content-Length"])).decode("utf-8")
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
server.title = sys.argv[1] if len(sys.argv) > 1 else "text page"
sys.stdout.write("http://127.0.0.1:%d/\n" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
