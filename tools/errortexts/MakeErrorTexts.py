#!/usr/bin/env python3
"""Writes resources/EngineErrors.txt: the string lists of the error reports.

Engine and toolbox errors are found in 'STR#' 35 by the absolute value of
their code, so that list runs to item 10504 with most items empty; writing
it by hand would be a long column of empty strings, hence this script.
Run it from the repository root after changing a text here."""

import pathlib

INTERPRETER = {  # 'STR#' 29: item = the error code
    1: "Syntax error.",
    2: "An operand is missing.",
    3: "An operator is missing.",
    4: "These values cannot be compared.",
    5: "A parenthesis is missing.",
    6: "The value cannot be converted.",
    7: "A character or element position must be a number.",
    8: "Only a text or a string has character positions.",
    9: "The text is too long.",
    10: "The number is out of range.",
    11: "Division by zero.",
    12: "This operator does not apply to these values.",
    13: "The values are of different types.",
    14: "This operation does not apply to a boolean.",
    15: "This operation does not apply to a date.",
    16: "A table is expected.",
    17: "A field is expected.",
    18: "The field cannot take this value.",
    19: "A variable is expected.",
    20: "The variable has no value.",
    21: "No method has this name.",
    22: "The command has too many parameters.",
    23: "The command lacks a parameter.",
    24: "The command is not known.",
    25: "A method cannot be called here.",
    26: "The pointer points at nothing.",
    27: "The table has no current record.",
    28: "A subtable is expected.",
    29: "The field is not indexed.",
    30: "The set does not exist.",
    31: "The selection does not exist.",
    32: "The form does not exist.",
    33: "The window does not exist.",
    34: "The process does not exist.",
    35: "The document cannot be opened.",
    36: "The menu bar does not exist.",
    37: "The statement names a target but assigns nothing to it.",
    38: "A semicolon is expected.",
    39: "An argument is missing.",
    40: "Methods are nested too deeply.",
    41: "The plug-in routine failed.",
    42: "The plug-in is not loaded.",
    43: "An expression is expected.",
    44: "A name is expected.",
    45: "An Else or an End has no beginning.",
    46: "An element index must be a number.",
    47: "The array is empty.",
    48: "This text has not been tokenized.",
    49: "A control structure is not closed.",
    50: "A loop is not closed.",
    51: "A case is not closed.",
    52: "The variable is not an array.",
    53: "The element index is out of range.",
    54: "The variable cannot take a value of this type.",
    55: "The arrays are of different types.",
    56: "Too many parameters were passed.",
    57: "The stack is full.",
    58: "The expression ends too early.",
    59: "The parameter is not of the right kind.",
    60: "Compiled code cannot assign a parameter or a local variable.",
    61: "The value is not a picture.",
    62: "The value is not a BLOB.",
}

ENGINE = {  # 'STR#' 35: item = the absolute value of the code
    33: "The folder is full.",
    34: "The disk is full.",
    35: "The volume does not exist.",
    36: "An input or output error occurred.",
    37: "The name is not valid.",
    38: "The file is not open.",
    39: "The end of the file was reached.",
    40: "The position lies before the start of the file.",
    42: "Too many files are open.",
    43: "The file was not found.",
    44: "The disk is write-protected.",
    45: "The file is locked.",
    46: "The volume is locked.",
    47: "The file is in use.",
    48: "A file of this name exists already.",
    49: "The file is already open for writing.",
    51: "The file reference is not valid.",
    54: "The file cannot be opened this way.",
    108: "There is not enough memory.",
    111: "The memory block does not exist.",
    117: "The memory block is locked.",
    120: "The folder was not found.",
    124: "The volume is not mounted.",
    128: "Cancelled by the user.",
    192: "The resource was not found.",
    193: "The resource file was not found.",
    9936: "The data file does not belong to this structure.",
    9938: "A trigger changed the current record.",
    9939: "The routine cannot be run.",
    9941: "The operation was refused.",
    9946: "The operation is not allowed.",
    9948: "There is nothing to show.",
    9949: "The plug-in routine is not available.",
    9951: "The field has no relation.",
    9955: "The picture cannot be converted.",
    9958: "The operation was interrupted.",
    9962: "A backup is ending.",
    9975: "A page is missing from the transaction file.",
    9977: "No selection has this name.",
    9979: "The password is not valid.",
    9983: "The engine must quit.",
    9985: "The table was already visited by this deletion.",
    9986: "The record is locked by another process.",
    9987: "Related records exist: the deletion is refused.",
    9990: "The time allowed has passed.",
    9991: "Access to the method is denied.",
    9994: "Interrupted by the user.",
    9996: "The stack is full.",
    9997: "The table cannot hold more records.",
    9998: "The value is not unique.",
    9999: "The data file is full.",
    10500: "A record address of table ^ is damaged.",
    10501: "An index page is damaged.",
    10502: "A record of table ^ is damaged.",
    10503: "A record number of table ^ is out of range.",
    10504: "An index page number is out of range.",
}

# 'STR#' 90: the explanation k of the error dialog is item k + 1; item 1
# stands for every code without one.
EXPLANATIONS = {
    1: "No explanation is known for this error",
    2: "The folder cannot hold more files.",
    3: "There is no room left on the disk.",
    4: "The disk could not be read or written.",
    5: "The name has characters that are not allowed.",
    6: "The file ended before the data did.",
    7: "A position before the start of the file was asked for.",
    8: "Close some documents and try again.",
    9: "Check that the file exists where it was looked for.",
    10: "The disk or volume does not accept changes.",
    11: "The file is locked against changes.",
    12: "Another program or process is using the file.",
    13: "Choose another name.",
    14: "A value that must be unique is already in the table.",
    15: "Add a segment to the data file, or free space on the disk.",
    16: "The table has reached the greatest number of records.",
    17: "Methods call one another too deeply.",
    18: "The engine stopped the operation.",
    19: "The operation was stopped from the keyboard.",
    21: "The operation is not possible now.",
    22: "The operation is not possible now.",
    23: "Close windows or quit other programs to free memory.",
    24: "The operation was cancelled.",
    25: "The printer cannot be used.",
    26: "The printer did not answer.",
    27: "The network could not be reached.",
    28: "The network connection was lost.",
    29: "The request could not be completed.",
    30: "The request could not be completed.",
    31: "Your access rights do not allow this.",
    32: "The time allowed for the operation has passed.",
    33: "The operation could not be completed.",
    34: "Run the data file check to repair the record address.",
    35: "Run the data file check to rebuild the index.",
    36: "Run the data file check to repair the record.",
    37: "Run the data file check to repair the table.",
    38: "Run the data file check to rebuild the index.",
    39: "Delete the related records first.",
    40: "A deletion cannot visit a table twice.",
    41: "The operation could not be completed.",
    42: "The engine will quit.",
    43: "Check the name of the selection.",
    44: "The operation could not be completed.",
    45: "The operation was stopped.",
    46: "The operation could not be completed.",
    47: "The operation could not be completed.",
    48: "The operation could not be completed.",
    49: "Check that the disk is inserted.",
    50: "The file must be opened first.",
    51: "The file reference is no longer valid.",
    52: "You may not open the file this way.",
    53: "Check the path of the folder.",
    54: "Mount the volume and try again.",
    55: "The picture has a format that cannot be converted.",
    56: "The operation could not be completed.",
    57: "The plug-in that provides the routine is not loaded.",
    58: "There is nothing to show.",
    59: "A trigger must not change the current record.",
}

MESSAGES = {  # 'STR#' 91: the messages of the report routines
    11: "An index page could not be used.",
    20: "A record address could not be read.",
    21: "A record address could not be written.",
    22: "A record could not be read.",
    26: "The document could not be created.",
    27: "The channel could not be opened.",
    28: "The variables document could not be created.",
    29: "The variables could not be written to the document.",
    30: "The variables could not be read from the document.",
    33: "The character map could not be read.",
    41: "The document could not be read.",
    42: "The document could not be written.",
    52: "The bytes could not be sent or received.",
    75: "The document could not be opened.",
    76: "The document could not be created.",
    78: "The data of table ^ is damaged: run the data file check.",
    103: "The folder could not be created.",
    104: "The volume or folder could not be read.",
    109: "The document could not be moved.",
    110: "The document could not be copied or deleted.",
}
MESSAGE_COUNT = 110
GENERIC_MESSAGE = "The database engine could not complete the operation."

FRAMES = {1: "Name: ^", 6: "Number: ^", 7: "Table: ^", 8: ", record ^", 9: ", ^"}
KIND_FRAME = {3: "Expected: ", 4: ".", 5: " or "}
KINDS = [
    "a number", "a real", "a text or a string", "a text", "a date", "a boolean", "a time", "a pointer",
    "any value", "a defined value", "a variable", "a field", "a variable or a field", "a field of a table",
    "a table", "a method parameter", "a field reference", "a variable, a field or a parameter",
    "a variable or a parameter", "*", ">", "<", ">=", "<=", "#", "&", "|", "=", "\u00b1", "< or >", "code",
]
DAMAGE = {3: "The index ^ is damaged.", 4: "Rebuild the index", 5: "Delete the record",
          6: "Delete the record's address"}
COMPILER_TITLES = {1: "Compiled code"}
COMPILER = {
    1: "The compiled code does not match this engine.",
    2: "The compiled code could not be loaded.",
    3: "A compiled method failed.",
    4: "There is not enough memory for the compiled code.",
    5: "The compiled code refers to a method that does not exist.",
    6: "The compiled code refers to a variable that does not exist.",
    7: "The compiled code refers to a field that does not exist.",
    8: "The compiled code refers to a table that does not exist.",
}
LOCATION = {3: "Method: ", 4: "Line: "}


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def string_list(out, number, name, items, count=None, purgeable=True):
    count = count or max(items)
    attributes = " purgeable" if purgeable else ""
    out.append(f"resource 'STR#' {number} {quoted(name)}{attributes}")
    for i in range(1, count + 1):
        out.append("    string " + quoted(items.get(i, "")))
    out.append("end")
    out.append("")


def main():
    out = [
        "# The texts of the error reports: interpreter and engine errors, their",
        "# explanations, the report messages and the frames they are shown in.",
        "# Generated by tools/errortexts/MakeErrorTexts.py; edit the script, not this file.",
        "",
    ]
    string_list(out, 29, "Interpreter errors", INTERPRETER)
    string_list(out, 35, "Engine errors", ENGINE)
    # A memory failure purges what may be purged, and reading a purged list
    # again needs memory: the report's message and explanation stay loaded.
    string_list(out, 90, "Error explanations", EXPLANATIONS, purgeable=False)
    messages = {i: MESSAGES.get(i, GENERIC_MESSAGE) for i in range(1, MESSAGE_COUNT + 1)}
    string_list(out, 91, "Error messages", messages, purgeable=False)
    string_list(out, 92, "Error details", FRAMES)
    string_list(out, 142, "Parameter kind list", KIND_FRAME)
    string_list(out, 143, "Parameter kinds", {i + 1: k for i, k in enumerate(KINDS)})
    string_list(out, 144, "Damage", DAMAGE)
    string_list(out, 158, "Compiled code titles", COMPILER_TITLES)
    string_list(out, 159, "Compiled code messages", COMPILER)
    string_list(out, 164, "Compiled code location", LOCATION)
    root = pathlib.Path(__file__).resolve().parents[2]
    (root / "resources" / "EngineErrors.txt").write_text("\n".join(out))


if __name__ == "__main__":
    main()
