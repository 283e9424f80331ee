// BatchFiles: every file the library's batch takes, with its own result and
// message, the same files written as Batch writes, the output folder made
// one level deep, and the folder-level failures.
using System;
using System.IO;
using System.Linq;
using Velmora;
using Xunit;

namespace ImgWatermarkPackageTests
{
    [Collection("library")]
    public sealed class BatchFilesTests
    {
        readonly Fixture f;
        readonly string input;
        static readonly string[] Pictures =
            { "a broken.png", "b good.bmp", "c good.PNG", "d good.jpg", "e cut.jpeg", "f empty.bmp" };

        public BatchFilesTests(Fixture fixture)
        {
            f = fixture;
            // Good pictures in three formats, three broken in three ways, a
            // text file and a folder with a picture's name (both left alone).
            input = f.NewDir("batch files in");
            File.Copy(f.Photo, Path.Combine(input, "b good.bmp"));
            ImgWatermark.Text(f.Photo, Path.Combine(input, "c good.PNG"), " ");
            ImgWatermark.Text(f.Photo, Path.Combine(input, "d good.jpg"), " ");
            File.WriteAllText(Path.Combine(input, "a broken.png"), "not a picture\n");
            byte[] jpeg = File.ReadAllBytes(Path.Combine(input, "d good.jpg"));
            File.WriteAllBytes(Path.Combine(input, "e cut.jpeg"), jpeg.Take(jpeg.Length / 3).ToArray());
            File.WriteAllBytes(Path.Combine(input, "f empty.bmp"), new byte[0]);
            File.WriteAllText(Path.Combine(input, "notes.txt"), "left alone\n");
            Directory.CreateDirectory(Path.Combine(input, "folder.png"));
        }

        [Fact]
        public void Every_file_gets_its_own_result()
        {
            string output = Path.Combine(f.Work, "batch files out");
            if (Directory.Exists(output)) Directory.Delete(output, true);
            var results = ImgWatermark.BatchFiles(input, output, "PROOF", 24, 0.6f, Position.BottomLeft);

            Assert.Equal(Pictures, results.Select(r => Path.GetFileName(r.InputPath)));
            Assert.Equal(new[] { false, true, true, true, false, false }, results.Select(r => r.Succeeded));
            string alone = f.NewDir("batch files alone");
            foreach (var r in results)
            {
                string name = Path.GetFileName(r.InputPath);
                Assert.Equal(input + Path.DirectorySeparatorChar + name, r.InputPath);
                Assert.Equal(output + Path.DirectorySeparatorChar + name, r.OutputPath);
                Assert.Equal(r.Succeeded, File.Exists(r.OutputPath));
                // The message the same text call gives for that file alone.
                string expected = "";
                try
                {
                    ImgWatermark.Text(r.InputPath, Path.Combine(alone, name), "PROOF", 24, 0.6f, 0, Position.BottomLeft);
                }
                catch (ImgWatermarkException e)
                {
                    expected = e.Message;
                }
                Assert.Equal(expected, r.Message);
                Assert.Equal(r.InputPath + ": " + (r.Succeeded ? "written" : r.Message), r.ToString());
            }
            string[] messages = results.Where(r => !r.Succeeded).Select(r => r.Message).ToArray();
            Assert.Equal(3, messages.Distinct().Count());
            Assert.Equal("cannot decode image " + Path.Combine(input, "a broken.png") + " (unknown image type)", messages[0]);
            Assert.Equal("cannot read file: " + Path.Combine(input, "f empty.bmp"), messages[2]);

            // The files written are Batch's.
            string viaBatch = Path.Combine(f.Work, "batch files via batch");
            if (Directory.Exists(viaBatch)) Directory.Delete(viaBatch, true);
            Assert.Equal(3, ImgWatermark.Batch(input, viaBatch, "PROOF", 24, 0.6f, Position.BottomLeft));
            Assert.Equal(Directory.GetFiles(viaBatch).Select(Path.GetFileName).OrderBy(n => n, StringComparer.Ordinal),
                Directory.GetFiles(output).Select(Path.GetFileName).OrderBy(n => n, StringComparer.Ordinal));
            foreach (string name in new[] { "b good.bmp", "c good.PNG", "d good.jpg" })
                Fixture.AssertSameFile(Path.Combine(viaBatch, name), Path.Combine(output, name));
        }

        [Fact]
        public void The_output_folder_is_made_one_level_deep()
        {
            string deep = Path.Combine(f.Work, "batch files no parent", "out");
            var results = ImgWatermark.BatchFiles(input, deep, "PROOF");
            Assert.False(Directory.Exists(Path.GetDirectoryName(deep)));
            Assert.All(results, r => Assert.False(r.Succeeded));
            Assert.Equal("failed to write image to " + deep + Path.DirectorySeparatorChar + "b good.bmp", results[1].Message);
            // As the library's batch does it, whose message is the last file's.
            Assert.Equal(results.Last().Message,
                Assert.Throws<ImgWatermarkException>(() => ImgWatermark.Batch(input, deep, "PROOF")).Message);
            Assert.False(Directory.Exists(Path.GetDirectoryName(deep)));
        }

        [Fact]
        public void Folder_level_failures_and_an_empty_folder()
        {
            string missing = Path.Combine(f.Work, "batch files missing");
            var e = Assert.Throws<ImgWatermarkException>(() => ImgWatermark.BatchFiles(missing, f.Work, "PROOF"));
            Assert.Equal("batch: cannot open input directory: " + missing, e.Message);
            Assert.Equal(ImgWatermarkErrorKind.InputDirectory, e.Kind);
            string empty = f.NewDir("batch files nothing");
            File.WriteAllText(Path.Combine(empty, "readme.txt"), "x");
            Assert.Empty(ImgWatermark.BatchFiles(empty, Path.Combine(f.Work, "batch files nothing out"), "PROOF"));
        }

        [Fact]
        public void The_output_folder_may_be_the_input()
        {
            string same = f.NewDir("batch files in place");
            File.Copy(f.Photo, Path.Combine(same, "one.bmp"));
            var results = ImgWatermark.BatchFiles(same, same, "PROOF");
            Assert.Equal(new[] { "one.bmp" }, results.Select(r => Path.GetFileName(r.InputPath)));
            Assert.True(results[0].Succeeded);
            Assert.Equal(new[] { "one.bmp" }, Directory.GetFiles(same).Select(Path.GetFileName));
            Assert.NotEqual(File.ReadAllBytes(f.Photo), File.ReadAllBytes(Path.Combine(same, "one.bmp")));
        }
    }
}
