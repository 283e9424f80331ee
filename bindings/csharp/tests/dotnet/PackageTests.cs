// The package as a file: its entries read back from the .nupkg (a zip), the
// native modules in it byte for byte the ones packed, its manifest, its
// readme and XML documentation, its symbols package, and that this test
// process runs the package's assembly and the module from the package's
// runtimes/linux-x64/native folder.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using System.Xml.Linq;
using Velmora;
using Xunit;

namespace ImgWatermarkPackageTests
{
    [Collection("library")]
    public sealed class PackageTests
    {
        readonly Fixture f;

        public PackageTests(Fixture fixture) { f = fixture; }

        static byte[] Read(ZipArchive zip, string name)
        {
            var entry = zip.GetEntry(name);
            Assert.True(entry != null, "no " + name + " in the package");
            using var s = entry.Open();
            using var m = new MemoryStream();
            s.CopyTo(m);
            return m.ToArray();
        }

        [Fact]
        public void The_package_holds_exactly_the_expected_files()
        {
            using var zip = ZipFile.OpenRead(f.Nupkg);
            // NuGet's own packaging parts (_rels, [Content_Types].xml, the
            // core-properties file with its random name) are left aside.
            string[] files = zip.Entries.Select(e => e.FullName)
                .Where(n => !n.StartsWith("_rels/") && n != "[Content_Types].xml" && !n.StartsWith("package/"))
                .OrderBy(n => n, StringComparer.Ordinal).ToArray();
            Assert.Equal(new[]
            {
                "README.md",
                "THIRD-PARTY-NOTICES.txt",
                "Velmora.ImgWatermark.nuspec",
                "build/Velmora.ImgWatermark.targets",
                "buildTransitive/Velmora.ImgWatermark.targets",
                "lib/netstandard2.0/Velmora.ImgWatermark.dll",
                "lib/netstandard2.0/Velmora.ImgWatermark.xml",
                "runtimes/linux-arm64/native/libvelmora-imgwatermark.so",
                "runtimes/linux-x64/native/libvelmora-imgwatermark.so",
                "runtimes/win-x64/native/velmora-imgwatermark.dll",
                "runtimes/win-x86/native/velmora-imgwatermark.dll",
            }, files);

            // Each runtime's module byte for byte, and built for that runtime's machine.
            foreach (var (entry, module, machine) in new[]
                     {
                         ("runtimes/linux-x64/native/libvelmora-imgwatermark.so", f.LinuxModule, 62),
                         ("runtimes/linux-arm64/native/libvelmora-imgwatermark.so", f.LinuxArm64Module, 183),
                         ("runtimes/win-x64/native/velmora-imgwatermark.dll", f.WindowsModule, 0x8664),
                         ("runtimes/win-x86/native/velmora-imgwatermark.dll", f.WindowsX86Module, 0x014C),
                     })
            {
                byte[] packed = Read(zip, entry);
                Assert.Equal(File.ReadAllBytes(module), packed);
                Assert.Equal(machine, MachineOf(packed));
            }
            Assert.Equal(Read(zip, "build/Velmora.ImgWatermark.targets"), Read(zip, "buildTransitive/Velmora.ImgWatermark.targets"));
            string docs = System.Text.Encoding.UTF8.GetString(Read(zip, "lib/netstandard2.0/Velmora.ImgWatermark.xml"));
            foreach (string member in new[] { "M:Velmora.ImgWatermark.Text", "M:Velmora.ImgWatermark.Image",
                         "M:Velmora.ImgWatermark.Batch", "M:Velmora.ImgWatermark.Init", "M:Velmora.ImgWatermark.Cleanup",
                         "M:Velmora.ImgWatermark.LastError", "T:Velmora.Position", "T:Velmora.ImgWatermarkException" })
                Assert.Contains("<member name=\"" + member, docs);
        }

        // The ELF e_machine or PE Machine field of a module.
        static int MachineOf(byte[] module)
        {
            if (module[0] == 0x7F && module[1] == (byte)'E' && module[2] == (byte)'L' && module[3] == (byte)'F')
                return BitConverter.ToUInt16(module, 18);
            Assert.True(module[0] == (byte)'M' && module[1] == (byte)'Z', "neither an ELF nor a PE file");
            int pe = BitConverter.ToInt32(module, 0x3C);
            Assert.Equal("PE\0\0", System.Text.Encoding.ASCII.GetString(module, pe, 4));
            return BitConverter.ToUInt16(module, pe + 4);
        }

        [Fact]
        public void The_manifest_names_the_licence_readme_and_projects_version()
        {
            using var zip = ZipFile.OpenRead(f.Nupkg);
            var doc = XDocument.Load(new MemoryStream(Read(zip, "Velmora.ImgWatermark.nuspec")));
            XNamespace ns = doc.Root.Name.Namespace;
            var meta = doc.Root.Element(ns + "metadata");
            Assert.Equal("Velmora.ImgWatermark", meta.Element(ns + "id").Value);
            var license = meta.Element(ns + "license");
            Assert.Equal("expression", license.Attribute("type").Value);
            Assert.Equal("MIT", license.Value);
            Assert.Equal("README.md", meta.Element(ns + "readme").Value);
            // The version the C host reports is the project's; the package's must match it.
            string hostVersion = f.RunCli("--version").Trim();
            Assert.Equal(hostVersion, "imgwatermark " + meta.Element(ns + "version").Value);
            Assert.EndsWith("Velmora.ImgWatermark." + meta.Element(ns + "version").Value + ".nupkg", f.Nupkg);
        }

        [Fact]
        public void The_readme_stands_alone()
        {
            using var zip = ZipFile.OpenRead(f.Nupkg);
            string readme = System.Text.Encoding.UTF8.GetString(Read(zip, "README.md"));
            // Links and pictures only to absolute addresses: nothing of the repository travels along.
            foreach (Match link in Regex.Matches(readme, @"\]\(([^)]*)\)|<(?:img|a)\s[^>]*(?:src|href)=""([^""]*)"""))
            {
                string target = link.Groups[1].Success ? link.Groups[1].Value : link.Groups[2].Value;
                Assert.StartsWith("https://", target);
            }
            Assert.Contains("dotnet add package Velmora.ImgWatermark", readme);
            foreach (string call in new[] { "ImgWatermark.Text(", "ImgWatermark.Image(", "ImgWatermark.BatchFiles(",
                         "ImgWatermark.Batch(", "Async(", "win-x64", "linux-x64" })
                Assert.Contains(call, readme);
            Assert.True(readme.Split('\n').Length < 200, "the package's readme is the short one");
        }

        // The documentation ID of a member's parameter type, as the compiler writes it.
        static string DocId(Type t) =>
            t.IsArray ? DocId(t.GetElementType()) + "[]"
            : t.IsGenericType ? t.GetGenericTypeDefinition().FullName.Split('`')[0] + "{" +
                                string.Join(",", t.GetGenericArguments().Select(DocId)) + "}"
            : t.FullName.Replace('+', '.');

        static string DocId(MethodInfo m)
        {
            var ps = m.GetParameters();
            return "M:" + DocId(m.DeclaringType) + "." + m.Name +
                   (ps.Length == 0 ? "" : "(" + string.Join(",", ps.Select(p => DocId(p.ParameterType))) + ")");
        }

        [Fact]
        public void Every_public_member_is_documented_completely()
        {
            using var zip = ZipFile.OpenRead(f.Nupkg);
            var members = XDocument.Load(new MemoryStream(Read(zip, "lib/netstandard2.0/Velmora.ImgWatermark.xml")))
                .Descendants("member").ToDictionary(m => (string)m.Attribute("name"));
            var types = typeof(ImgWatermark).Assembly.GetExportedTypes();
            Assert.Equal(new[] { "BatchFileResult", "ImgWatermark", "ImgWatermark+Native", "ImgWatermarkErrorKind",
                                 "ImgWatermarkException", "OutputFormat", "Position" },
                types.Select(t => t.FullName.Substring("Velmora.".Length)).OrderBy(n => n, StringComparer.Ordinal));
            int methods = 0;
            foreach (var type in types)
            {
                Assert.True(members.ContainsKey("T:" + DocId(type)), DocId(type) + " has no documentation");
                foreach (var field in type.IsEnum ? type.GetFields(BindingFlags.Public | BindingFlags.Static) : new FieldInfo[0])
                    Assert.True(members.ContainsKey("F:" + DocId(type) + "." + field.Name), field.Name + " undocumented");
                foreach (var property in type.GetProperties(BindingFlags.Public | BindingFlags.Instance | BindingFlags.DeclaredOnly))
                    Assert.True(members.ContainsKey("P:" + DocId(type) + "." + property.Name), property.Name + " undocumented");
                foreach (var m in type.GetMethods(BindingFlags.Public | BindingFlags.Static | BindingFlags.Instance |
                                                  BindingFlags.DeclaredOnly).Where(m => !m.IsSpecialName))
                {
                    string id = DocId(m);
                    Assert.True(members.TryGetValue(id, out var doc), id + " has no documentation");
                    Assert.False(string.IsNullOrWhiteSpace((string)doc.Element("summary")), id + ": no summary");
                    Assert.Equal(m.GetParameters().Select(p => p.Name),
                        doc.Elements("param").Select(p => (string)p.Attribute("name")));
                    Assert.All(doc.Elements("param"), p => Assert.False(string.IsNullOrWhiteSpace((string)p), id));
                    Assert.True((m.ReturnType != typeof(void)) == (doc.Element("returns") != null), id + ": <returns>");
                    // What the checked calls throw; the raw exports and the error text throw nothing.
                    bool throws = type == typeof(ImgWatermark) && m.Name != "LastError" && m.Name != "Cleanup";
                    Assert.True(doc.Elements("exception").Any() == throws, id + ": <exception> tags");
                    methods++;
                }
            }
            Assert.True(methods >= 25, methods + " methods");
            // The ranges and defaults show in IntelliSense.
            string opacity = (string)members["M:" + "Velmora.ImgWatermark.Text(System.String,System.String,System.String," +
                "System.Int32,System.Single,System.Single,Velmora.Position,System.Int32,System.Int32,System.Int32,System.Boolean)"]
                .Elements("param").Single(p => (string)p.Attribute("name") == "opacity");
            Assert.Contains("above 0 up to 1", opacity);
            Assert.Contains("Default 1", opacity);
        }

        [Fact]
        public void The_raw_exports_and_the_process_wide_error_text_are_marked_advanced()
        {
            foreach (MemberInfo member in new MemberInfo[] { typeof(ImgWatermark.Native),
                         typeof(ImgWatermark).GetMethod("LastError") })
                Assert.Equal(EditorBrowsableState.Never, member.GetCustomAttribute<EditorBrowsableAttribute>().State);
        }

        [Fact]
        public void The_symbols_package_holds_the_assemblys_portable_pdb()
        {
            string snupkg = Path.ChangeExtension(f.Nupkg, ".snupkg");
            using var zip = ZipFile.OpenRead(snupkg);
            Assert.Equal(new[] { "lib/netstandard2.0/Velmora.ImgWatermark.pdb" },
                zip.Entries.Select(e => e.FullName).Where(n => n.StartsWith("lib/")));
            byte[] pdb = Read(zip, "lib/netstandard2.0/Velmora.ImgWatermark.pdb");
            Assert.Equal("BSJB", System.Text.Encoding.ASCII.GetString(pdb, 0, 4));   // portable PDB metadata
        }

        [Fact]
        public void This_process_runs_the_packages_assembly_and_module()
        {
            ImgWatermark.Cleanup();   // makes sure the module is loaded
            string assembly = typeof(ImgWatermark).Assembly.Location;
            Assert.Equal("Velmora.ImgWatermark.dll", Path.GetFileName(assembly));
            string expected = Path.Combine(AppContext.BaseDirectory, "runtimes", "linux-x64", "native",
                "libvelmora-imgwatermark.so");
            string[] mapped = File.ReadAllLines("/proc/self/maps")
                .Select(l => l.Contains('/') ? l.Substring(l.IndexOf('/')) : "")
                .Where(p => Path.GetFileName(p).StartsWith("libvelmora-imgwatermark")).Distinct().ToArray();
            Assert.Equal(new[] { expected }, mapped);
            Assert.Equal(File.ReadAllBytes(f.LinuxModule), File.ReadAllBytes(expected));
        }
    }
}
