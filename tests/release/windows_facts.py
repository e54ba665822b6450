"""Each Windows CPU as Microsoft's PE format, Windows Installer and Scoop name it, keyed by winget's
name, for the checks of the release's Windows packages. Kept here, from those formats'
documentation, not read from cmake/windows-cpus.txt (whose rows say which CPUs the release has), so
that a wrong cell there is seen.
"""
# The PE header's machine.
PE_MACHINES = {"x64": 0x8664, "x86": 0x014C, "arm64": 0xAA64}
# Windows Installer: the platform in the summary's template, the lowest page count (schema) that
# platform takes, and whether it is a 64-bit one.
MSI_PLATFORMS = {"x64": ("x64", 200, True), "x86": ("Intel", 0, False), "arm64": ("Arm64", 500, True)}
# Scoop's architecture.
SCOOP_ARCHITECTURES = {"x64": "64bit", "x86": "32bit", "arm64": "arm64"}
