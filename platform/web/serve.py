#!/usr/bin/env python3
"""Serves the built page (build-web/site/) on 127.0.0.1 for use and for the
browser tests. By default as a host of our own would: the headers that make
the page cross-origin isolated, its Content-Security-Policy, and caching
that suits the build's names (index.html and sw.js revalidated at every
load, the files named by their content kept for good). With --plain as a
plain static host serves files (python3 -m http.server, say): no headers of
ours, not even for caching, so browsers guess how long to keep each file.
Requests through it as a proxy (a request line with the whole URL) are
served as well, which lets a test reach the page under a name that is not
this machine's. --check only tells whether the port is free.

    serve.py [--plain] [--check] [--port N] [DIRECTORY]
"""

import argparse
import errno
import functools
import http.server
import os
import re
import sys
import urllib.parse

CONTENT_SECURITY_POLICY = (
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
    "connect-src 'self'; style-src 'self'; img-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

ISOLATION_HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    "Content-Security-Policy": CONTENT_SECURITY_POLICY,
}


# A file the build named by its content (publish.py).
CONTENT_NAME = re.compile(r"\.[0-9a-f]{12}\.[a-z]+$")


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }
    send_isolation = True

    def parse_request(self):
        if not super().parse_request():
            return False
        if re.match(r"https?://", self.path):
            parts = urllib.parse.urlsplit(self.path)
            self.path = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
        return True

    def end_headers(self):
        if self.send_isolation:
            named_by_content = CONTENT_NAME.search(urllib.parse.urlsplit(self.path).path)
            self.send_header("Cache-Control", "public, max-age=31536000, immutable"
                             if named_by_content else "no-cache")
            for name, value in ISOLATION_HEADERS.items():
                self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):
        if os.environ.get("TARNVOX_SERVE_LOG"):
            super().log_message(format, *args)


class PageServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that closes a page while a file is still on its way (the
        # measurements close each page at its first picture) is no fault.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Serve the Tarnvox naming page.")
    parser.add_argument("--plain", action="store_true",
                        help="send no isolation or security headers, as a plain static host")
    parser.add_argument("--check", action="store_true",
                        help="only tell whether the port is free")
    parser.add_argument("--port", type=int, default=int(os.environ.get("PORT", "8080")))
    parser.add_argument("directory", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "..", "..", "build-web", "site"))
    arguments = parser.parse_args()
    handler = functools.partial(type("Handler", (PageHandler,),
                                     {"send_isolation": not arguments.plain}),
                                directory=arguments.directory)
    try:
        server = PageServer(("127.0.0.1", arguments.port), handler)
    except OSError as error:
        if error.errno != errno.EADDRINUSE:
            raise
        print("Port %d on 127.0.0.1 is in use: stop what serves there, or choose another port "
              "(PORT=%d ./scripts/web.sh)." % (arguments.port, arguments.port + 1),
              file=sys.stderr)
        return 1
    if arguments.check:
        server.server_close()
        return 0
    print("Serving %s at http://127.0.0.1:%d/%s" % (
        os.path.abspath(arguments.directory), server.server_address[1],
        " (plain: no headers)" if arguments.plain else ""), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
