"""Files that are not pages, for the differential test's site generator: a page bundle's files
(PDF, images, text, some with a language in their name, some in subfolders, some with names Hugo
skips), a section's files, static files, a theme's static files and files of assets/. Each file
carries its token in its name, and text files in their text too; images are real PNG and JPEG
files, so qel may convert them."""

import base64
import io
import struct
import zipfile
import zlib

# A 48x32 JPEG (the harbour test site's x.jpg, this project's own).
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8tMC0o"
    "MCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/wAARCAAgADAD"
    "ASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAYD/8QAFxAAAwEAAAAAAAAAAAAAAAAAABVhYv/EABUBAQEAAAAAAAAAAAAAAAAAAAAF/8QA"
    "FREBAQAAAAAAAAAAAAAAAAAAABP/2gAMAwEAAhEDEQA/AN1+QvyV6+BfC/ZCikF+QvyV6+BfBYikF+QvyV6+BfBYisF+QvyV6+BfCVZTikF+QvyV"
    "6+BfBYikF+QvyV6+BfBYi//Z")

# Files of a page bundle: (stem, extension, what it is). Names Hugo skips are among them.
BUNDLE_FILES = [("plan", ".pdf", "pdf"), ("plan", ".pdf", "pdf"), ("photo", ".png", "png"), ("pic", ".jpg", "jpg"),
                ("notes", ".txt", "txt"), ("files/data", ".csv", "txt"), ("images/map", ".png", "png"),
                ("#autosave", ".txt", "txt"), (".hidden", ".txt", "txt"), ("backup", ".txt~", "txt"),
                ("report", ".PDF", "pdf"), ("doc.secret", ".pdf", "pdf"), ("drafts/old", ".txt", "txt"),
                ("archive", ".zip", "zip")]

STATIC_FILES = [("files/readme", ".txt"), ("files/doc", ".pdf"), ("images/logo", ".png"), ("private/key", ".txt"),
                ("notes.secret", ".txt"), ("drafts/wip", ".txt"), ("#scratch", ".txt"), (".hidden", ".txt"),
                ("old", ".bak"), ("top", ".pdf"), ("files/backup", ".txt~"), ("files/.notes", ".txt"),
                ("Images/Logo", ".png"), ("Files/Readme", ".txt")]
# A theme's static files, which pages may link as Hugo published them.
THEME_FILES = [("favicon-16x16", ".png"), ("css/theme", ".css"), ("js/theme", ".txt"), ("images/theme-logo", ".png"),
               ("files/theme-notes", ".txt")]

ASSET_FILES = [("images/pic", ".png"), ("docs/guide", ".pdf"), ("notes.secret", ".txt"), ("css/extra", ".css")]


def file_bytes(kind, token):
    """A file of the kind with the token in it."""
    if kind == "png":
        return png_bytes(token)
    if kind == "jpg":
        return jpeg_bytes(token)
    if kind == "pdf":
        return f"%PDF-1.4\n% {token}\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n".encode()
    if kind == "css":
        return f"/* {token} */\nbody {{ margin: 0; }}\n".encode()
    if kind == "zip":
        return zip_bytes(token)
    return f"A file, {token}.\n".encode()


def kind_of(extension):
    extension = extension.lower().rstrip("~")
    return {".png": "png", ".jpg": "jpg", ".jpeg": "jpg", ".pdf": "pdf", ".css": "css", ".zip": "zip"}.get(extension, "txt")


def png_bytes(token):
    """A 2x2 PNG with the token in a text chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00" + b"\x20\x80\x40" * 2 + b"\x00" + b"\x40\x20\x80" * 2)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", b"Comment\x00" + token.encode()) +
            chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def jpeg_bytes(token):
    """The JPEG with the token in a comment segment after its start."""
    comment = token.encode()
    return JPEG[:2] + b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment + JPEG[2:]


def zip_bytes(token):
    """A zip archive holding one stored file named by the token, at a fixed time."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr(zipfile.ZipInfo(f"{token}.txt", (2020, 1, 1, 0, 0, 0)), f"A file, {token}.\n")
    return data.getvalue()
