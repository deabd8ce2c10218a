#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 1) out uvec4 color1;
layout(std140) uniform push_constant 
{ 
    float lut_size_m1; 
}; 
layout(binding = 0) readonly buffer lut_sb 
{ 
    float lut[]; 
}; 
float g22_to_pq(float x) 
{ 
    x = clamp(x, 0.0, 1.0); 
    x = sqrt(x); 
    x *= lut_size_m1; 
    float x0; 
    float t = modf(x, x0); 
    int i0 = int(x0); 
    float y0 = lut[i0 + 0]; 
    float y1 = lut[min(i0 + 1, int(lut_size_m1))]; 
    return mix(y0, y1, t); 
} 
#define linear_to_pq g22_to_pq
#define srgb_to_pq g22_to_pq
mediump vec4 PQ(vec4 x) {
  return vec4(srgb_to_pq(x.r), srgb_to_pq(x.g), srgb_to_pq(x.b), x.a); }
mediump uvec4 C(vec4 x) {
     return 64u * uvec4(round(clamp(x, vec4(0), vec4(1)) * 1023.0)); }
void main()
{
	color1 = C(PQ(tileBufferReadRGBA16QOR(1, 0)));
}
