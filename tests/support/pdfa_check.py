#!/usr/bin/python3
"""Checks a PDF against the rules of PDF/A-2b that the program's PDFs keep, read with pikepdf
(Debian's python3-pikepdf, built on qpdf), apart from the program's own code.

    pdfa_check.py FILE.pdf

Prints "fault: <what>" for every rule the file breaks and "fact: <name>=<value>" for what its
metadata says (for the tests to compare); exits 0 when no rule is broken, 1 when one is, 2 when
the file cannot be read at all.
"""
import datetime
import re
import struct
import sys
import xml.etree.ElementTree as ET

import pikepdf

faults = []
facts = {}


def fault(text):
    faults.append(text)


NS = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "xmpMM": "http://ns.adobe.com/xap/1.0/mm/",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
}
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
# Properties of the schemas XMP predefines (and PDF/A's identification), by the value type
# PDF/A wants them to have. Anything else would need an extension schema.
PROPERTIES = {
    "dc": {"format": "Text", "title": "Alt", "creator": "Seq", "description": "Alt", "source": "Text",
           "language": "Bag", "date": "Seq", "subject": "Bag", "rights": "Alt", "publisher": "Bag",
           "contributor": "Bag", "identifier": "Text", "relation": "Bag", "coverage": "Text", "type": "Bag"},
    "xmp": {"CreatorTool": "Text", "CreateDate": "Date", "ModifyDate": "Date", "MetadataDate": "Date",
            "Label": "Text", "Nickname": "Text", "Rating": "Text", "BaseURL": "Text", "Identifier": "Bag"},
    "pdf": {"Producer": "Text", "Keywords": "Text", "PDFVersion": "Text", "Trapped": "Text"},
    "xmpMM": {"DocumentID": "Text", "InstanceID": "Text", "VersionID": "Text", "RenditionClass": "Text"},
    "pdfaid": {"part": "Text", "conformance": "Text", "amd": "Text", "corr": "Text"},
}
DATE = re.compile(r"^\d{4}(-\d{2}(-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?)?)?$")
LANGUAGE_TAG = re.compile(r"^(x-default|[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*)$")
OPERATORS = set("""b b* B B* BDC BI BMC BT BX c cm CS cs d d0 d1 Do DP EI EMC ET EX f F f* G g gs h i ID j J K k
    l m M MP n q Q re RG rg ri s S SC sc SCN scn sh T* Tc Td TD Tf Tj TJ TL Tm Tr Ts Tw Tz v w W W* y ' \"""".split())
BLEND_MODES = {"/Normal", "/Compatible", "/Multiply", "/Screen", "/Overlay", "/Darken", "/Lighten", "/ColorDodge",
               "/ColorBurn", "/HardLight", "/SoftLight", "/Difference", "/Exclusion", "/Hue", "/Saturation",
               "/Color", "/Luminosity"}


def text_of(element):
    return "".join(element.itertext())


def xmp_properties(xmp):
    """The metadata's properties as {(prefix, name): element}; faults for what PDF/A forbids."""
    header = re.match(rb"<\?xpacket ([^?]*)\?>", xmp)
    if not header:
        fault("the metadata has no XMP packet header")
    elif b"bytes=" in header.group(1) or b"encoding=" in header.group(1):
        fault("the XMP packet header has a bytes or encoding attribute")
    try:
        xmp.decode("utf-8")
    except UnicodeDecodeError:
        fault("the metadata is not UTF-8")
    try:
        root = ET.fromstring(xmp)
    except ET.ParseError as e:
        fault(f"the metadata is no well-formed XML: {e}")
        return {}
    prefixes = {uri: prefix for prefix, uri in NS.items()}
    found = {}
    for description in root.iter(f"{{{NS['rdf']}}}Description"):
        for element in description:
            uri, _, name = element.tag[1:].partition("}")
            prefix = prefixes.get(uri)
            if prefix is None or name not in PROPERTIES.get(prefix, {}):
                fault(f"the metadata property {element.tag} is in no predefined schema")
                continue
            kind = PROPERTIES[prefix][name]
            if kind in ("Alt", "Seq", "Bag"):
                container = element.find(f"rdf:{kind}", NS)
                if container is None:
                    fault(f"the metadata property {prefix}:{name} is no {kind}")
                    continue
            elif kind in ("Text", "Date") and len(element):
                fault(f"the metadata property {prefix}:{name} is not plain text")
                continue
            if kind == "Date" and not DATE.match(text_of(element)):
                fault(f"the metadata property {prefix}:{name} is no date: {text_of(element)}")
            found[(prefix, name)] = element
        for attribute in description.attrib:
            if not attribute.startswith(f"{{{NS['rdf']}}}"):
                fault(f"the metadata property {attribute} is written as an attribute")
    return found


def items(element):
    return [text_of(li) for li in element.iter(f"{{{NS['rdf']}}}li")]


def default_alternative(element):
    for li in element.iter(f"{{{NS['rdf']}}}li"):
        if li.get(XML_LANG) == "x-default":
            return text_of(li)
    return None


def pdf_date(text):
    """A PDF date as an aware or naive datetime, None when it is none."""
    m = re.match(r"^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(Z|[+-]\d{2}'?\d{2}'?)?$", text)
    if not m:
        return None
    parts = [int(p) if p else d for p, d in zip(m.groups()[:6], (0, 1, 1, 0, 0, 0))]
    zone = m.group(7)
    tz = None
    if zone == "Z":
        tz = datetime.timezone.utc
    elif zone:
        sign = -1 if zone[0] == "-" else 1
        digits = zone[1:].replace("'", "")
        tz = datetime.timezone(sign * datetime.timedelta(hours=int(digits[:2]), minutes=int(digits[2:4] or 0)))
    return datetime.datetime(*parts, tzinfo=tz)


def xmp_date(text):
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None


def check_info_matches(info, props):
    """The information dictionary and the metadata say the same."""
    def compare(key, prop, value_of):
        value = str(info[key]) if key in info else None
        element = props.get(prop)
        other = value_of(element) if element is not None else None
        if value is not None and value != "" and value != other:
            fault(f"Info {key} ({value!r}) and XMP {prop[0]}:{prop[1]} ({other!r}) differ")
        if value is None and other is not None and prop[0] != "xmp":
            fault(f"XMP {prop[0]}:{prop[1]} has no Info {key}")

    compare("/Title", ("dc", "title"), default_alternative)
    compare("/Author", ("dc", "creator"), lambda e: (items(e) or [None])[0])
    compare("/Subject", ("dc", "description"), default_alternative)
    compare("/Keywords", ("pdf", "Keywords"), text_of)
    compare("/Creator", ("xmp", "CreatorTool"), text_of)
    compare("/Producer", ("pdf", "Producer"), text_of)
    for key, prop in (("/CreationDate", ("xmp", "CreateDate")), ("/ModDate", ("xmp", "ModifyDate"))):
        if key not in info:
            continue
        when = pdf_date(str(info[key]))
        other = props.get(prop)
        other_when = xmp_date(text_of(other)) if other is not None else None
        if when is None:
            fault(f"Info {key} is no PDF date: {info[key]}")
        elif other_when is None or when != other_when or (when.tzinfo is None) != (other_when.tzinfo is None):
            fault(f"Info {key} ({info[key]}) and XMP {prop[0]}:{prop[1]} differ")


def icc_header(stream):
    data = stream.read_bytes()
    if len(data) < 132 or data[36:40] != b"acsp":
        return None
    return {"data": data, "major": data[8], "class": data[12:16].decode("latin-1"),
            "space": data[16:20].decode("latin-1"), "pcs": data[20:24].decode("latin-1")}


def icc_tag(data, signature):
    count = struct.unpack(">I", data[128:132])[0]
    for i in range(min(count, (len(data) - 132) // 12)):
        sig, offset, length = struct.unpack(">4sII", data[132 + 12 * i:144 + 12 * i])
        if sig == signature:
            return data[offset:offset + length]
    return None


def icc_description(data):
    tag = icc_tag(data, b"desc") or b""
    if tag[:4] == b"desc":
        length = struct.unpack(">I", tag[8:12])[0]
        return tag[12:12 + length].split(b"\0")[0].decode("latin-1")
    if tag[:4] == b"mluc":
        size, offset = struct.unpack(">II", tag[20:28])
        return tag[offset:offset + size].decode("utf-16-be")
    return ""


def check_output_intents(pdf):
    """The PDF/A output intent: one sRGB display profile. Its colour space, or None."""
    intents = pdf.Root.get("/OutputIntents")
    if intents is None or len(intents) == 0:
        fault("no output intent")
        return None
    profiles = {intent.DestOutputProfile.objgen for intent in intents if "/DestOutputProfile" in intent}
    if len(profiles) > 1:
        fault("output intents with different profiles")
    space = None
    for intent in intents:
        if "/DestOutputProfileRef" in intent:
            fault("an output intent refers to a profile outside the file")
        if intent.get("/S") != "/GTS_PDFA1":
            continue
        if "/OutputConditionIdentifier" not in intent:
            fault("the PDF/A output intent names no output condition")
        profile = intent.get("/DestOutputProfile")
        header = icc_header(profile) if profile is not None else None
        if header is None:
            fault("the PDF/A output intent has no ICC profile")
            continue
        if header["class"] not in ("mntr", "prtr") or header["space"] not in ("RGB ", "CMYK", "GRAY") or header["major"] >= 5:
            fault(f"the output intent's profile is a {header['class']} {header['space']} profile of version {header['major']}")
        if int(profile.get("/N", 0)) != {"RGB ": 3, "CMYK": 4, "GRAY": 1}.get(header["space"]):
            fault("the output intent's profile has an N that is not its number of colours")
        space = header["space"]
        # sRGB by its colourants (adapted to D50), whatever its name.
        red = icc_tag(header["data"], b"rXYZ")
        xyz = [v / 65536 for v in struct.unpack(">iii", red[8:20])] if red and len(red) >= 20 else None
        srgb = xyz is not None and all(abs(a - b) < 0.01 for a, b in zip(xyz, (0.4361, 0.2225, 0.0139)))
        facts["output-condition"] = str(intent.OutputConditionIdentifier)
        facts["output-profile"] = icc_description(header["data"]) + (" (sRGB colourants)" if srgb else "")
    if space is None:
        fault("no PDF/A output intent (GTS_PDFA1)")
    return space


def check_colour_space(cs, intent, where, seen_spaces):
    if isinstance(cs, pikepdf.Name):
        name = str(cs)
        seen_spaces.add(name[1:])
        if name == "/DeviceRGB" and intent != "RGB ":
            fault(f"{where}: DeviceRGB without an RGB output intent")
        elif name == "/DeviceCMYK" and intent != "CMYK":
            fault(f"{where}: DeviceCMYK without a CMYK output intent")
        elif name == "/DeviceGray" and intent is None:
            fault(f"{where}: DeviceGray without an output intent")
        return
    if not isinstance(cs, pikepdf.Array) or len(cs) == 0:
        fault(f"{where}: a colour space that is no name or array")
        return
    family = str(cs[0])
    if family == "/ICCBased":
        header = icc_header(cs[1])
        if header is None:
            fault(f"{where}: an ICCBased colour space without a profile")
            return
        seen_spaces.add(f"ICCBased({header['space'].strip()})")
        if header["class"] not in ("prtr", "mntr", "scnr", "spac") or header["space"] not in ("RGB ", "CMYK", "GRAY", "Lab ") \
                or header["major"] >= 5:
            fault(f"{where}: an ICC profile of class {header['class']}, colours {header['space']}, version {header['major']}")
        if int(cs[1].get("/N", 0)) != {"GRAY": 1, "RGB ": 3, "Lab ": 3, "CMYK": 4}.get(header["space"]):
            fault(f"{where}: an ICCBased colour space whose N is not its profile's")
    elif family == "/Indexed":
        check_colour_space(cs[1], intent, where + " (palette)", seen_spaces)
    elif family in ("/Separation", "/DeviceN"):
        check_colour_space(cs[2], intent, where + " (alternate)", seen_spaces)
    elif family not in ("/CalGray", "/CalRGB", "/Lab", "/Pattern"):
        fault(f"{where}: unknown colour space {family}")


def check_limits(value, where, depth=0):
    if depth > 32:
        return
    if isinstance(value, pikepdf.Dictionary) or isinstance(value, pikepdf.Stream):
        for key in value.keys():
            if len(key) - 1 > 127:
                fault(f"{where}: a name longer than 127 bytes")
            if key not in ("/Parent", "/P"):
                item = value.get(key)
                if not getattr(item, "is_indirect", False):
                    check_limits(item, where, depth + 1)
    elif isinstance(value, pikepdf.Array):
        for item in value:
            if not getattr(item, "is_indirect", False):
                check_limits(item, where, depth + 1)
    elif isinstance(value, pikepdf.String):
        if len(bytes(value)) > 32767:
            fault(f"{where}: a string longer than 32767 bytes")
    elif isinstance(value, pikepdf.Name):
        if len(str(value)) - 1 > 127:
            fault(f"{where}: a name longer than 127 bytes")
    elif isinstance(value, int) and not isinstance(value, bool) and not -2**31 <= value <= 2**31 - 1:
        fault(f"{where}: an integer beyond 32 bits")


def check_font(font, where):
    subtype = str(font.get("/Subtype"))
    if subtype == "/Type3":
        return
    if subtype == "/Type0":
        encoding = font.get("/Encoding")
        if isinstance(encoding, pikepdf.Name) and str(encoding) not in ("/Identity-H", "/Identity-V"):
            fault(f"{where}: a CMap {encoding} that is not in the file")
        for descendant in font.get("/DescendantFonts", []):
            check_font(descendant, where)
        return
    descriptor = font.get("/FontDescriptor")
    if descriptor is None or not any(k in descriptor for k in ("/FontFile", "/FontFile2", "/FontFile3")):
        fault(f"{where}: font {font.get('/BaseFont')} is not embedded")
    if subtype == "/CIDFontType2" and "/CIDToGIDMap" not in font:
        fault(f"{where}: CIDFontType2 {font.get('/BaseFont')} without a CIDToGIDMap")


def check_objects(pdf, intent, seen_spaces):
    if len(pdf.objects) > 8388607:
        fault("more indirect objects than PDF/A allows")
    for obj in pdf.objects:
        if not (isinstance(obj, pikepdf.Dictionary) or isinstance(obj, pikepdf.Stream)):
            continue
        where = f"object {obj.objgen[0]}"
        check_limits(obj, where)
        if "/JS" in obj or obj.get("/S") == "/JavaScript":
            fault(f"{where}: JavaScript")
        if isinstance(obj, pikepdf.Stream):
            for key in ("/F", "/FFilter", "/FDecodeParms"):
                if key in obj.stream_dict:
                    fault(f"{where}: a stream with {key}")
            filters = obj.stream_dict.get("/Filter")
            names = [filters] if isinstance(filters, pikepdf.Name) else list(filters or [])
            for name in names:
                if str(name) in ("/LZWDecode", "/Crypt"):
                    fault(f"{where}: filter {name}")
        kind = str(obj.get("/Type", "")), str(obj.get("/Subtype", ""))
        if kind[1] == "/Image":
            for key in ("/Alternates", "/OPI"):
                if key in obj:
                    fault(f"{where}: an image with {key}")
            if bool(obj.get("/Interpolate", False)):
                fault(f"{where}: an image to be interpolated")
            if not bool(obj.get("/ImageMask", False)):
                if int(obj.get("/BitsPerComponent", 8)) not in (1, 2, 4, 8, 16):
                    fault(f"{where}: {obj.BitsPerComponent} bits per component")
                if "/ColorSpace" in obj:
                    check_colour_space(obj.ColorSpace, intent, where, seen_spaces)
                elif "/JPXDecode" not in str(obj.get("/Filter", "")):
                    fault(f"{where}: an image without a colour space")
        elif kind[1] in ("/PS",) or "/PS" in obj and kind[0] == "/XObject":
            fault(f"{where}: PostScript")
        elif kind[0] == "/Font":
            check_font(obj, where)
        elif kind[0] == "/ExtGState":
            if "/BM" in obj:
                modes = obj.BM if isinstance(obj.BM, pikepdf.Array) else [obj.BM]
                for mode in modes:
                    if str(mode) not in BLEND_MODES:
                        fault(f"{where}: blend mode {mode}")
            if "/TR" in obj or ("/TR2" in obj and obj.TR2 != "/Default"):
                fault(f"{where}: a transfer function")


def check_pages(pdf, intent, seen_spaces):
    for number, page in enumerate(pdf.pages, 1):
        where = f"page {number}"
        for key in ("/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"):
            box = page.obj.get(key)
            if box is not None:
                w, h = abs(float(box[2]) - float(box[0])), abs(float(box[3]) - float(box[1]))
                if not (3 <= w <= 14400 and 3 <= h <= 14400):
                    fault(f"{where}: {key} of {w} x {h} units")
        for annotation in page.obj.get("/Annots", []):
            flags = int(annotation.get("/F", 0))
            if not flags & 4 or flags & (1 | 2 | 32):
                fault(f"{where}: an annotation that is not printed as shown")
        if "/AA" in page.obj:
            fault(f"{where}: additional actions")
        depth = 0
        for operands, operator in pikepdf.parse_content_stream(page):
            op = str(operator)
            if op not in OPERATORS:
                fault(f"{where}: operator {op}")
            elif op == "q":
                depth += 1
                if depth > 28:
                    fault(f"{where}: q nested deeper than 28")
            elif op == "Q":
                depth -= 1
            elif op in ("k", "K") and intent != "CMYK":
                fault(f"{where}: a DeviceCMYK colour without a CMYK output intent")
            elif op in ("rg", "RG") and intent != "RGB ":
                fault(f"{where}: a DeviceRGB colour without an RGB output intent")
            elif op in ("g", "G") and intent is None:
                fault(f"{where}: a DeviceGray colour without an output intent")
            elif op == "Tr":
                seen_spaces.add(f"text rendering {int(operands[0])}")


def check_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if not re.match(rb"%PDF-1\.[0-7](\r\n|\r|\n)%[\x80-\xff]{4}", data):
        fault("the header is not %PDF-1.n followed by a comment of four bytes above 127")
    end = data.rfind(b"%%EOF")
    if end < 0 or data[end + 5:] not in (b"", b"\n", b"\r\n", b"\r"):
        fault("data after the last %%EOF")
    start = re.search(rb"startxref\s+(\d+)\s+%%EOF\s*$", data)
    if not start or not re.match(rb"xref(\r\n|\r|\n)\d+ \d+", data[int(start.group(1)):]):
        fault("no cross-reference table where startxref points, or no single end of line after xref")

    pdf = pikepdf.open(path)
    if pdf.is_encrypted or "/Encrypt" in pdf.trailer:
        fault("the file is encrypted")
    ids = pdf.trailer.get("/ID")
    if ids is None or len(ids) != 2 or len(bytes(ids[0])) == 0:
        fault("the trailer has no file identifier")
    else:
        facts["id"] = bytes(ids[0]).hex()
    root = pdf.Root
    for key in ("/AA", "/OCProperties"):
        if key in root:
            fault(f"the catalog has {key}")
    if "/Names" in root and any(k in root.Names for k in ("/JavaScript", "/EmbeddedFiles")):
        fault("the catalog names JavaScript or embedded files")
    if "/OpenAction" in root and isinstance(root.OpenAction, pikepdf.Dictionary) and root.OpenAction.get("/S") == "/JavaScript":
        fault("the document opens with JavaScript")

    metadata = root.get("/Metadata")
    props = {}
    if metadata is None or not isinstance(metadata, pikepdf.Stream):
        fault("the catalog has no metadata stream")
    else:
        if metadata.get("/Type") != "/Metadata" or metadata.get("/Subtype") != "/XML":
            fault("the metadata stream is not of type Metadata, subtype XML")
        if "/Filter" in metadata:
            fault("the metadata stream is compressed")
        props = xmp_properties(metadata.read_bytes())
    part, conformance = props.get(("pdfaid", "part")), props.get(("pdfaid", "conformance"))
    if part is None or text_of(part) != "2" or conformance is None or text_of(conformance) != "B":
        fault("the metadata does not say PDF/A-2b (pdfaid:part 2, pdfaid:conformance B)")
    languages = items(props[("dc", "language")]) if ("dc", "language") in props else []
    for tag in languages:
        if not LANGUAGE_TAG.match(tag):
            fault(f"dc:language {tag!r} is no language tag")
    check_info_matches(pdf.trailer.get("/Info", pikepdf.Dictionary()), props)
    if "/Lang" in root and languages and str(root.Lang) != languages[0]:
        fault(f"the catalog's language {root.Lang} is not the metadata's first ({languages[0]})")

    intent = check_output_intents(pdf)
    seen_spaces = set()
    check_objects(pdf, intent, seen_spaces)
    check_pages(pdf, intent, seen_spaces)

    for (prefix, name), element in sorted(props.items()):
        kind = PROPERTIES[prefix][name]
        value = default_alternative(element) if kind == "Alt" else ",".join(items(element)) if kind in ("Seq", "Bag") else text_of(element)
        facts[f"{prefix}:{name}"] = value
    info = pdf.trailer.get("/Info", pikepdf.Dictionary())
    for key in info.keys():
        facts[f"Info{key}"] = str(info[key])
    if "/Lang" in root:
        facts["Lang"] = str(root.Lang)
    facts["colour-spaces"] = ",".join(sorted(seen_spaces))


def main():
    if len(sys.argv) != 2:
        print("usage: pdfa_check.py FILE.pdf", file=sys.stderr)
        return 2
    try:
        check_file(sys.argv[1])
    except (OSError, pikepdf.PdfError) as e:
        print(f"pdfa_check.py: {e}", file=sys.stderr)
        return 2
    for text in faults:
        print(f"fault: {text}")
    for name, value in sorted(facts.items()):
        print(f"fact: {name}={value}".replace("\n", " "))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
