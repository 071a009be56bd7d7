#!/usr/bin/env python3
"""Serves the built page (build-web/site/) on 127.0.0.1 for use and for the
browser tests: with the headers that make it cross-origin isolated and its
Content-Security-Policy, as a host of our own would send them, or with
--plain as a plain static host serves files (no such headers), where the
page's service worker adds them. Every response is revalidated (no-cache),
so a rebuilt page is served at once.

    serve.py [--plain] [--port N] [DIRECTORY]
"""

import argparse
import functools
import http.server
import os
import sys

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


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }
    send_isolation = True

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        if self.send_isolation:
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
    parser.add_argument("--port", type=int, default=int(os.environ.get("PORT", "8080")))
    parser.add_argument("directory", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "..", "..", "build-web", "site"))
    arguments = parser.parse_args()
    handler = functools.partial(type("Handler", (PageHandler,),
                                     {"send_isolation": not arguments.plain}),
                                directory=arguments.directory)
    server = PageServer(("127.0.0.1", arguments.port), handler)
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
